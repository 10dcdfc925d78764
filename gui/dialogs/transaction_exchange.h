// Transactions out of the batch files into exchange files and back into the
// engine's offline file, in text rows by RFC 4180: every value in double
// quotes, a quote inside written doubled, values separated by the format's
// separator (comma, or tab), rows ending in CR LF; a quoted value may hold
// separators and line ends, and a row is read whole whatever its length.
//
// The export reads each request line with its answer line, turns scrambled
// accounts back, and writes one row per transaction the form knows, one
// column per chosen field. The account is masked to its last four digits
// unless the merchant asked for it in clear (the file is then created
// readable by its owner only); the looked-up stored reply never carries
// card data.
//
// The import runs in two passes: every row is checked with the request
// field checker and each problem is logged (row, column, value, field,
// transaction, the checker's text); only a source without any problem is
// converted and appended to the offline file, whole or not at all under the
// engine's lock of the file, so a file with one bad row, or a write cut
// short, appends nothing. A row that a batch or the offline file holds
// already goes in again only when the clerk says so.
#pragma once
#include <QDate>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace nvx {

class FormInfo;
class TransactionInfo;

// One value row as text: each value in the quote character, that character
// doubled inside a value, CR LF at the end.
QString ExchangeRowText(const QStringList& values, QChar separator, QChar quote = u'"');
// The next row of the device, quoted values taken whole (separators and line
// ends inside them included); false at the end. An empty line gives an
// empty row.
bool ReadExchangeRow(QIODevice& in, QChar separator, QStringList& values);

// A chosen column: the field's tag ("^^^" the transaction's name, "$$$"
// the looked-up stored reply) and label, and the field's position, type and
// length as the form that offered it gives them.
struct ExchangeColumn {
    ExchangeColumn() = default;
    ExchangeColumn(QString tag_, QString label_, int fieldIndex_ = 99, int fieldType_ = 1,
                   int maxLength_ = 0, QString text_ = QString())
        : tag(std::move(tag_)),
          label(std::move(label_)),
          fieldIndex(fieldIndex_),
          fieldType(fieldType_),
          maxLength(maxLength_),
          text(std::move(text_)) {}
    QString tag;
    QString label;
    int fieldIndex = 99;
    int fieldType = 1;
    int maxLength = 0;
    // The column as the dialog lists it, when that is more than the label
    // (a second field under the same label carries its transaction's name).
    QString text;
};
// The column's name in a file's column-name row and in the dialog's list.
QString ExchangeColumnText(const ExchangeColumn& column);

struct ExportOptions {
    QChar separator = u',';
    QChar quote = u'"';
    bool headerRow = true;
    bool clearAccount = false;
    // The engine's stored reply for an account, the answer text and the code
    // ("UI","23"); empty when it has none.
    std::function<QString(const QString& account, const QString& response, const QString& code)>
        lookup;
};

// The transactions of the batch files in one exchange file; the number
// exported, or -1 when the file could not be created.
int ExportTransactions(const QStringList& batchFiles, const FormInfo& form,
                       const QList<ExchangeColumn>& columns, const QString& outPath,
                       const ExportOptions& options);

// The same rows as the table "NORVALEX" of a new SQLite database (one text
// column per chosen field, named after its label); values are bound
// parameters, never part of a statement. The number exported, or -1.
int ExportTransactionsToDatabase(const QStringList& batchFiles, const FormInfo& form,
                                 const QList<ExchangeColumn>& columns, const QString& dbPath,
                                 const ExportOptions& options);

// The same rows as a dBase III table (character columns named after the
// labels, at most ten characters); the number exported, or -1.
int ExportTransactionsToDbase(const QStringList& batchFiles, const FormInfo& form,
                              const QList<ExchangeColumn>& columns, const QString& path,
                              const ExportOptions& options, const QDate& today);

// The export's rows (without a header), each handed to sink; the number
// handed, or -1 when the sink refused one.
int CollectExportRows(const QStringList& batchFiles, const FormInfo& form,
                      const QList<ExchangeColumn>& columns, const ExportOptions& options,
                      const std::function<bool(const QStringList&)>& sink);

struct ImportOptions {
    QChar separator = u',';
    double amountLimit = 0.0;
    int amountMode = 0;
    int dateFormat = 0;
    // The source's kind: text rows (0), a table of an SQLite database (4)
    // or a dBase III file (6), as the dialog's format keys name them.
    int source = 0;
    // The debit and check forms: a row whose transaction the main form does
    // not know is looked for in them, in that order.
    QList<const FormInfo*> moreForms;
    // A text source's first row names its columns (an export's column-name
    // row): each name is an offered column's, the stored reply's name
    // (passedOver) a column no import takes; the chosen columns are not
    // used then.
    bool firstRowNames = false;
    QList<ExchangeColumn> offered;
    QString passedOver;
    // The files whose transactions a row must not repeat unasked (the open
    // batches, their twins, the offline file), the merchant's settled
    // archives (a sale settled was charged and paid: an export read back
    // after the settlement holds them), and the clerk's answer when rows
    // do: given them named, true to import all the same.
    QStringList storedFiles;
    QStringList settledFiles;
    std::function<bool(const QStringList& stored)> confirmStored;
};

// The rows of a database source as text values, one list a record: the
// first table of an SQLite database ("NORVALEX" when it has one), or the
// records of a dBase III file that are not marked deleted (values without
// their padding). With numbers, each row's number in its source (a dBase
// record's number counts the deleted records before it). false when the
// source cannot be read whole.
bool ReadDatabaseRows(const QString& path, int source, QList<QStringList>& rows,
                      QList<int>* numbers = nullptr);

struct ImportResult {
    // Transactions appended; -1 when a row failed the check or the source
    // held no row; 0 when the offline file could not be written.
    int appended = -1;
    int rows = 0;
    QStringList problems;  // one line per problem, as logged
    // The rows found stored already, each named; refusedStored when the
    // clerk did not want them imported again.
    QStringList stored;
    bool refusedStored = false;
    // The engine held the offline file's lock longer than the window waits.
    bool lockTimedOut = false;
    // The file is a letter's open batch and a settlement holds the letter:
    // the batch door's words ("BATCH LOCKED: <file> <reason>").
    QString refusal;
    // Whether the import log took the problems (a link or a file that
    // cannot be written under its name takes nothing).
    bool logWritten = false;
};

// Checks every row of the source and, when all pass, appends them to the
// offline file as request lines of 22 values (the code and the form's
// fields, empty values after). With firstRowNames the first row of a text
// source names the columns; without it, a first row whose values are the
// chosen columns' labels is the column-name row of an export and is passed
// over (rows keep their numbers in the file). Rows stored already in the
// open batches or settled (the same card and amount, and the same approval
// code and dates where the row gives them) are named to confirmStored, and
// nothing goes unless it agrees; the rows refused are named in the log. The
// problems are appended to logPath, every number of a card's length masked
// (a card mistyped is a card still), the log owner-only; the offline file
// is owner-only. The steps are those of the import's run, in that order.
ImportResult ImportTransactions(const QString& sourcePath, const FormInfo& form,
                                const QList<ExchangeColumn>& columns, const QString& offlinePath,
                                const QString& logPath, const ImportOptions& options);

}  // namespace nvx
