// The reading and matching behind the open-batch search: the open batch
// files (or the offline file) are read straight from disk, line by line,
// and every stored transaction that passes the clerk's criteria becomes a
// result row. The criteria, tag lists and column labels all come from the
// credit form set, so the search knows a stored line only through the
// forms the clerk works with.
//
// Batch files are written by the engine and may be damaged or foreign:
// lines are read in pieces of at most 510 bytes, bytes are taken as
// Latin-1 (the engine's texts are byte strings), every field is read
// through GetQuotedField and every position through bounded text
// routines, so no line can make the search read outside it.
#pragma once
#include <QDate>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace nvx {

class FormInfo;
class TransactionInfo;

// The clerk's criteria, trimmed.
struct SearchCriteria {
    QString firstField;
    QString secondField;
    QString cardNumber;  // digits and "*"
    QString expiry;      // MM/YY
    QString amount;
    QString name;
    void Clear() { *this = SearchCriteria(); }
};

// One row of the result list.
struct SearchRow {
    QString status;
    QString transactionName;
    QHash<QString, QString> cells;  // by column label
    QString letter;                 // batch letter of its file (" " when none)
    qint64 offset = 0;              // where its request line starts
    // Its request line as the file holds it (accounts scrambled as
    // stored): what names the record when the clerk acts on it, for the
    // offset names nothing once another program rewrote the file.
    QString requestLine;
    QString account;
    // History rows: the file's index in the search's list, the stored date
    // and time, and the number that keys the record's scrambled fields.
    int fileIndex = -1;
    QString storedDate;
    QString storedTime;
    QString key;
    void Reset() { *this = SearchRow(); }
};

// What the credit form set gives the search dialog: labels and widths of
// the criteria, whether the name can be searched, the transaction names.
struct SearchFormLayout {
    QString firstLabels;
    QString secondLabels;
    int firstMax = 0;
    int secondMax = 0;
    int amountMax = 0;
    int nameMax = 0;
    bool nameUsable = false;
    // Some transaction asks the card number or the expiry after its first
    // two fields (otherwise the first and second criteria hold them).
    bool cardNumberLater = false;
    bool expiryLater = false;
    QStringList transactionNames;
};

class BatchSearch {
  public:
    // File flags: not yet known, the engine lets the search act on the
    // file's transactions, or it does not.
    static constexpr QChar kFlagUnknown = u'U';
    static constexpr QChar kFlagActions = u'T';
    static constexpr QChar kFlagNoActions = u'H';
    // Lines longer than this are read in pieces.
    static constexpr int kMaxLine = 510;

    BatchSearch() = default;
    BatchSearch(const BatchSearch&) = delete;
    BatchSearch& operator=(const BatchSearch&) = delete;

    // The tag lists of the criteria from the displayed transactions of the
    // form set (separated by "_"), and what the dialog shows of them.
    SearchFormLayout BuildTagLists();

    // A whole search over the file list; the rows found replace the old
    // ones. One-at-a-time mode stops at the first match.
    void Run();
    // One-at-a-time mode: the next match after the last one, going round
    // the files; nothing in find-all mode.
    void FindNext();

    bool OpenCurrentFile();
    void CloseCurrentFile();
    bool ReadNextLine();
    bool MatchRecord();
    bool ParseRecord();
    void AddResultRow();
    QChar ClassifyFileHost(const QString& account, const QString& responseText);
    // Makes file i of the list current.
    void MakeCurrent(int index);

    // The file as it lies on disk: the path itself when it exists, else the
    // file of the same directory whose name differs only in letter case
    // (the engine writes its batch names in capitals, the program names
    // them in small letters); the path unchanged when there is neither.
    static QString ResolveFileCase(const QString& path);
    // The stem of the open batch files: the live stem, or in training the
    // engine's own training stem, which its offline file carries.
    static QString BatchStem(bool training, const QString& offlineFile);
    // The status text of a declined row: the declined name, and after two
    // blanks the reason the answer line stores, when it is a reason in
    // words (a failure the engine met on its side, "File error", or a
    // host's text) rather than a host's record, so that the clerk tells a
    // sale the program could not send from one the host declined. The
    // reason never holds another status name, nor a number of a card's
    // length.
    static QString DeclinedStatus(const QString& declinedName, const QString& response);

    // The transaction of a code in the form set, or null.
    TransactionInfo* TransactionOfCode(const QString& code) const;
    // Whether the criterion matches the stored text: letter case ignored,
    // "*" ends what counts of the criterion.
    static bool MatchesCriterion(const QString& criterion, const QString& stored);

    // The credit form set (not owned).
    FormInfo* form = nullptr;
    // Files in search order, their batch letters and their flags.
    QStringList files;
    QString letters;
    QString flags;
    SearchCriteria criteria;
    // Tag lists, three characters a tag with one separator between tags.
    SearchCriteria tags;
    QString codeFilter;      // "_" + name of each checked transaction
    QString cardTypeFilter;  // card-type letters
    QString statusFilter;    // status letters
    int split = 0;
    bool offline = false;
    bool findAll = true;
    // The main window's payment type is credit (the rows carry the file's
    // batch letter then).
    bool creditPayment = true;
    // Status names: approved, declined, deleted, referral; a voided
    // transaction (which the referral entry selects) has a name of its own.
    QString statusNames[4];
    QString voidedName;
    // The history search reads settled months: files outside the month
    // window (fileInWindow false) are not opened, a record's stored date
    // (read by dateFormat) must lie in the range, an empty status does not
    // refuse it, and its account cell is always masked.
    bool history = false;
    std::function<bool(int fileIndex)> fileInWindow;
    QDate fromDate;
    QDate toDate;
    int dateFormat = 0;
    // Sends a request line through the program's request wrapper; true
    // with the answer when the call completed.
    std::function<bool(const QString& request, QString& answer)> sendRequest;

    std::vector<SearchRow> rows;
    int rowCount = 0;

    // The file being read.
    int currentIndex = 0;
    QString currentPath;
    QString currentLetter = QStringLiteral(" ");
    QString line;
    QString rawLine;  // line as the file holds it, before its accounts are read
    qint64 lineOffset = 0;
    SearchRow row;

  private:
    bool ReadLine(QString& out);
    // Reads the file from where it stands (past the line at skip when
    // skipFirst) and adds the first match; true when one was added.
    bool FirstMatchFrom(int index, bool resume);
    QString StoredField(const QString& positions, const QString& code, const QString& tag,
                        bool* known) const;

    QFile file_;
};

}  // namespace nvx
