#include "dialogs/transaction_exchange.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

#include "app/file_utils.h"
#include "app/line_fields.h"
#include "app/resources.h"
#include "app/text_format.h"
#include "batchfile/batch_door.h"
#include "forms/export_formats.h"
#include "forms/form_model.h"
#include "forms/request_checker.h"
#include "masking/card_masking.h"
#include "platform/regular_file.h"

namespace nvx {

namespace {

const QString kNameTag = QStringLiteral("^^^");
const QString kLookupTag = QStringLiteral("$$$");
constexpr int kBatchLineValues = 22;
// The format key whose column names keep the cleaned labels.
constexpr int kSqliteFormat = 4;
constexpr int kDbaseFormat = 6;

// The transaction a code or a name (any letter case) names, or null.
const TransactionInfo* FindTransaction(const FormInfo& form, const QString& codeOrName) {
    const QString wanted = codeOrName.trimmed();
    if (wanted.isEmpty()) return nullptr;
    for (const auto& t : form.transactions) {
        if (!t) continue;
        if (t->code.compare(wanted, Qt::CaseInsensitive) == 0 ||
            t->name.compare(wanted, Qt::CaseInsensitive) == 0)
            return t.get();
    }
    return nullptr;
}

// The transaction whose code opens a stored request line, when the form
// shows it.
const TransactionInfo* RequestTransaction(const FormInfo& form, const QString& line) {
    if (!line.startsWith('"')) return nullptr;
    const TransactionInfo* t = FindTransaction(form, GetQuotedField(line, 0, true));
    return t && t->displayFlag == 1 ? t : nullptr;
}

// The whole line (any length) without its line end; false at the end.
bool ReadWholeLine(QIODevice& in, QString& line) {
    if (in.atEnd()) return false;
    QByteArray bytes = in.readLine();
    if (bytes.isEmpty() && in.atEnd()) return false;
    while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
    line = QString::fromLatin1(bytes);
    return true;
}

// The account as the lists show it: its last four digits only.
QString MaskedAccount(const QString& account) {
    return account.size() < 5 ? QStringLiteral("XXXX") : QStringLiteral("XXXX") + account.right(4);
}

bool IsZeroType(int fieldType) { return fieldType == 0 || fieldType == 2 || fieldType == 5; }

QString ExportValue(const ExchangeColumn& column, const TransactionInfo& t, const QString& request,
                    const QString& answer, const ExportOptions& options) {
    QString value;
    if (column.tag == kNameTag) {
        value = t.name;
    } else if (column.tag == kLookupTag) {
        QString account;
        for (size_t i = 0; i < t.fields.size(); ++i)
            if (t.fields[i] && t.fields[i]->tag == QLatin1String("ACT"))
                account = GetQuotedField(request, int(i) + 1, false);
        const QString response = GetQuotedField(answer, 2, false);
        if (options.lookup && !account.isEmpty() && !response.isEmpty()) {
            const QString reply = options.lookup(account, response, t.code);
            // The stored reply goes out without any card data in it.
            value = QString::fromStdString(MaskCardNumbers(reply.toStdString()));
        }
    } else {
        // The row's own field with the column's tag, wherever its
        // transaction asks it.
        for (size_t i = 0; i < t.fields.size(); ++i) {
            const FieldInfo* f = t.fields[i].get();
            if (!f || f->tag != column.tag) continue;
            // The batch writes a quote inside a value doubled.
            value = GetQuotedField(request, int(i) + 1, false)
                        .replace(QStringLiteral("\"\""), QStringLiteral("\""));
            if (column.tag == QLatin1String("EXP") && value.size() >= 4)
                value = value.mid(2, 2) + '/' + value.left(2);
            if (column.tag == QLatin1String("ACT") && !options.clearAccount && !value.isEmpty())
                value = MaskedAccount(value.trimmed());
            if (f->maxLength > 0 && value.size() > f->maxLength) value.truncate(f->maxLength);
            break;
        }
    }
    if (value.isEmpty() && column.tag != kNameTag && column.tag != kLookupTag &&
        IsZeroType(column.fieldType))
        value = QStringLiteral("0");
    return value;
}

QString BatchValueText(const QString& value) {
    QString v = value;
    v.replace('"', QStringLiteral("\"\""));
    return '"' + v + '"';
}

}  // namespace

QString ExchangeRowText(const QStringList& values, QChar separator, QChar quote) {
    QString out;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) out += separator;
        QString v = values.at(i);
        v.replace(quote, QString(2, quote));
        out += quote + v + quote;
    }
    return out + QStringLiteral("\r\n");
}

bool ReadExchangeRow(QIODevice& in, QChar separator, QStringList& values) {
    values.clear();
    QString line;
    if (!ReadWholeLine(in, line)) return false;
    QString value;
    bool quoted = false;
    bool wasQuoted = false;
    qsizetype i = 0;
    for (;;) {
        if (i >= line.size()) {
            if (quoted) {
                // A line end inside a quoted value belongs to it.
                QString more;
                if (!ReadWholeLine(in, more)) break;
                value += QStringLiteral("\r\n");
                line = more;
                i = 0;
                continue;
            }
            break;
        }
        const QChar c = line.at(i);
        if (quoted) {
            if (c == '"') {
                if (i + 1 < line.size() && line.at(i + 1) == '"') {
                    value += '"';
                    i += 2;
                    continue;
                }
                quoted = false;
            } else {
                value += c;
            }
        } else if (c == '"' && value.isEmpty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
        } else if (c == separator) {
            values.append(value);
            value.clear();
            wasQuoted = false;
        } else {
            value += c;
        }
        ++i;
    }
    if (!line.isEmpty() || !values.isEmpty() || !value.isEmpty() || wasQuoted) values.append(value);
    return true;
}

int CollectExportRows(const QStringList& batchFiles, const FormInfo& form,
                      const QList<ExchangeColumn>& columns, const ExportOptions& options,
                      const std::function<bool(const QStringList&)>& sink) {
    int count = 0;
    for (const QString& path : batchFiles) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) continue;
        QString line;
        bool pending = ReadWholeLine(in, line);
        while (pending) {
            const TransactionInfo* t = RequestTransaction(form, line);
            if (!t) {
                pending = ReadWholeLine(in, line);
                continue;
            }
            const QString request = line;
            QString answer;
            pending = ReadWholeLine(in, line);
            if (pending && !RequestTransaction(form, line)) {
                answer = line;
                pending = ReadWholeLine(in, line);
            }
            const QString clear = DecodeStoredAccounts(request, answer);
            QStringList row;
            for (const ExchangeColumn& c : columns)
                row.append(ExportValue(c, *t, clear, answer, options));
            if (!sink(row)) return -1;
            ++count;
        }
    }
    return count;
}

namespace {

// Card numbers in clear are for the merchant's eyes only.
int ExportMode(bool clearAccount) { return clearAccount ? kOwnerOnlyMode : 0644; }

}  // namespace

int ExportTransactions(const QStringList& batchFiles, const FormInfo& form,
                       const QList<ExchangeColumn>& columns, const QString& outPath,
                       const ExportOptions& options) {
    // The file is written whole beside its name and put in its place: a
    // link planted under the name is refused, never written through.
    QByteArray out;
    if (options.headerRow) {
        QStringList labels;
        for (const ExchangeColumn& c : columns) labels.append(ExchangeColumnText(c));
        out += ExchangeRowText(labels, options.separator, options.quote).toLatin1();
    }
    const int count =
        CollectExportRows(batchFiles, form, columns, options, [&](const QStringList& row) {
            out += ExchangeRowText(row, options.separator, options.quote).toLatin1();
            return true;
        });
    if (count < 0 || !ReplaceFileWhole(outPath, out, ExportMode(options.clearAccount))) return -1;
    return count;
}

int ExportTransactionsToDatabase(const QStringList& batchFiles, const FormInfo& form,
                                 const QList<ExchangeColumn>& columns, const QString& dbPath,
                                 const ExportOptions& options) {
    // The database is made in a new file of a unique name beside its name,
    // with its permissions first, and put in its place when whole: a link
    // planted under the name is refused, never written through.
    if (IsRefusedName(dbPath)) return -1;
    const QString made = CreateUniqueBeside(dbPath);
    if (made.isEmpty()) return -1;
    QFile::setPermissions(made, ExportMode(options.clearAccount) == kOwnerOnlyMode
                                    ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                    : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QString connection = QStringLiteral("nvx-export-") + made;
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(made);
        if (db.open()) {
            QStringList names;
            QString create = QStringLiteral("CREATE TABLE \"NORVALEX\" (");
            for (qsizetype i = 0; i < columns.size(); ++i) {
                QString name = columns.at(i).label;
                MakeExportTableName(name, kSqliteFormat, int(i));
                name = name.trimmed();
                if (name.isEmpty() || names.contains(name, Qt::CaseInsensitive))
                    name = QStringLiteral("Column%1").arg(i + 1);
                names.append(name);
                name.replace('"', QStringLiteral("\"\""));
                create += (i ? QStringLiteral(", \"") : QStringLiteral("\"")) + name +
                          QStringLiteral("\" TEXT");
            }
            create += ')';
            QSqlQuery query(db);
            if (!columns.isEmpty() && query.exec(create) && db.transaction()) {
                QString insert = QStringLiteral("INSERT INTO \"NORVALEX\" VALUES (");
                for (qsizetype i = 0; i < columns.size(); ++i)
                    insert += i ? QStringLiteral(", ?") : QStringLiteral("?");
                insert += ')';
                QSqlQuery row(db);
                if (row.prepare(insert)) {
                    // Values only ever reach the database as bound parameters.
                    count = CollectExportRows(batchFiles, form, columns, options,
                                              [&](const QStringList& values) {
                                                  for (qsizetype i = 0; i < values.size(); ++i)
                                                      row.bindValue(int(i), values.at(i));
                                                  return row.exec();
                                              });
                }
                if (count >= 0 ? !db.commit() : !db.rollback()) count = -1;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (count < 0) {
        QFile::remove(made);
        return -1;
    }
    return RenameOver(made, dbPath) ? count : -1;
}

namespace {

// Column names of a dBase III table: at most ten characters, letters,
// digits and "_", upper case, unique.
QStringList DbaseNames(const QList<ExchangeColumn>& columns) {
    QStringList names;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        QString name;
        for (QChar c : columns.at(i).label.toUpper())
            if (name.size() < 10)
                name += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QChar('_');
        if (name.isEmpty() || !name.at(0).isLetter() || names.contains(name))
            name = QStringLiteral("FIELD%1").arg(i + 1);
        names.append(name);
    }
    return names;
}

void PutLittleEndian(QByteArray& out, int at, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = char((value >> (8 * i)) & 0xFF);
}

}  // namespace

int ExportTransactionsToDbase(const QStringList& batchFiles, const FormInfo& form,
                              const QList<ExchangeColumn>& columns, const QString& path,
                              const ExportOptions& options, const QDate& today) {
    if (columns.isEmpty() || columns.size() > 128) return -1;
    QList<QStringList> rows;
    if (CollectExportRows(batchFiles, form, columns, options, [&rows](const QStringList& row) {
            rows.append(row);
            return true;
        }) < 0)
        return -1;
    // Character fields only; a field is as wide as the form's field (the
    // transaction's name column 80), 254 at most.
    QList<int> widths;
    int recordSize = 1;
    for (const ExchangeColumn& c : columns) {
        const int w = qBound(1, c.tag == kNameTag || c.maxLength <= 0 ? 80 : c.maxLength, 254);
        widths.append(w);
        recordSize += w;
    }
    const QStringList names = DbaseNames(columns);
    const int headerSize = 32 + 32 * int(columns.size()) + 1;
    QByteArray out(headerSize, '\0');
    out[0] = char(0x03);
    out[1] = char(today.year() - 1900);
    out[2] = char(today.month());
    out[3] = char(today.day());
    PutLittleEndian(out, 4, quint32(rows.size()), 4);
    PutLittleEndian(out, 8, quint32(headerSize), 2);
    PutLittleEndian(out, 10, quint32(recordSize), 2);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const int at = 32 + 32 * int(i);
        const QByteArray name = names.at(i).toLatin1();
        for (int k = 0; k < name.size() && k < 10; ++k) out[at + k] = name.at(k);
        out[at + 11] = 'C';
        out[at + 16] = char(widths.at(i));
    }
    out[headerSize - 1] = char(0x0D);
    for (const QStringList& row : rows) {
        out += ' ';
        for (qsizetype i = 0; i < columns.size(); ++i) {
            QByteArray v = row.value(i).toLatin1().left(widths.at(i));
            v += QByteArray(widths.at(i) - v.size(), ' ');
            out += v;
        }
    }
    out += char(0x1A);
    if (!ReplaceFileWhole(path, out, ExportMode(options.clearAccount))) return -1;
    return int(rows.size());
}

namespace {

quint32 LittleEndian(const QByteArray& bytes, int at, int count) {
    quint32 value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// A dBase III file read whole, every size checked against the bytes there.
// Each record kept comes with its number in the file (deleted records
// count), so a refused row is named where a dBase tool shows it. Values lose
// their padding on both sides: character fields pad on the right, numeric
// fields on the left. A file that holds fewer records than its header
// counts is refused whole rather than read in part.
bool ReadDbaseRows(const QString& path, QList<QStringList>& rows, QList<int>* numbers) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 33) return false;
    const quint32 records = LittleEndian(bytes, 4, 4);
    const int headerSize = int(LittleEndian(bytes, 8, 2));
    const int recordSize = int(LittleEndian(bytes, 10, 2));
    if (headerSize < 33 || headerSize > bytes.size() || recordSize < 1) return false;
    QList<int> widths;
    int total = 1;
    for (int at = 32; at + 32 <= headerSize && bytes.at(at) != char(0x0D); at += 32) {
        const int width = quint8(bytes.at(at + 16));
        widths.append(width);
        total += width;
    }
    if (widths.isEmpty() || total > recordSize) return false;
    if (qint64(headerSize) + qint64(records) * recordSize > bytes.size()) return false;
    for (quint32 r = 0; r < records; ++r) {
        const qint64 at = qint64(headerSize) + qint64(r) * recordSize;
        if (bytes.at(at) == '*') continue;  // a deleted record
        QStringList values;
        qint64 field = at + 1;
        for (int width : widths) {
            values.append(QString::fromLatin1(bytes.mid(field, width)).trimmed());
            field += width;
        }
        rows.append(values);
        if (numbers) numbers->append(int(r) + 1);
    }
    return true;
}

bool ReadSqliteRows(const QString& path, QList<QStringList>& rows) {
    if (!QFileInfo(path).isFile()) return false;
    const QString connection = QStringLiteral("nvx-import-") + path;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            const QStringList tables = db.tables(QSql::Tables);
            QString table = tables.isEmpty() ? QString() : tables.first();
            for (const QString& t : tables)
                if (t.compare(QLatin1String("NORVALEX"), Qt::CaseInsensitive) == 0) table = t;
            if (!table.isEmpty()) {
                QSqlQuery query(db);
                QString name = table;
                name.replace('"', QStringLiteral("\"\""));
                // The table's name comes from the file: quoted, never spliced raw.
                if (query.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(name))) {
                    ok = true;
                    while (query.next()) {
                        QStringList values;
                        for (int i = 0; i < query.record().count(); ++i)
                            values.append(query.value(i).toString());
                        rows.append(values);
                    }
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// The first row is the column-name row an export writes: every value the
// label of the chosen column at its place.
bool IsColumnNameRow(const QStringList& values, const QList<ExchangeColumn>& columns) {
    if (values.size() != columns.size()) return false;
    for (qsizetype i = 0; i < values.size(); ++i)
        if (values.at(i).trimmed().compare(columns.at(i).label.trimmed(), Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

}  // namespace

bool ReadDatabaseRows(const QString& path, int source, QList<QStringList>& rows,
                      QList<int>* numbers) {
    rows.clear();
    if (numbers) numbers->clear();
    if (source == kDbaseFormat) return ReadDbaseRows(path, rows, numbers);
    if (source != kSqliteFormat || !ReadSqliteRows(path, rows)) return false;
    if (numbers)
        for (qsizetype i = 0; i < rows.size(); ++i) numbers->append(int(i) + 1);
    return true;
}

namespace {

// A stored transaction as the import compares it with a row.
struct StoredTransaction {
    QString account;
    double amount = 0.0;
    QString approval;
    QHash<QString, QString> dates;  // by tag
    QString file;
    // The date the batch stored it under (its answer's first value).
    QString storedDate;
};

// The value of the transaction's field with the tag in a request line, or
// empty.
QString RequestValue(const TransactionInfo& t, const QString& request, const QString& tag) {
    for (size_t i = 0; i < t.fields.size(); ++i)
        if (t.fields[i] && t.fields[i]->tag == tag)
            return GetQuotedField(request, int(i) + 1, false)
                .replace(QStringLiteral("\"\""), QStringLiteral("\""))
                .trimmed();
    return QString();
}

using TransactionLookup = std::function<const TransactionInfo*(const QString&)>;

// The transactions of the files (the open batches, their twins, the offline
// file, the settled archives) whose codes the forms know, with their cards
// in clear.
QList<StoredTransaction> StoredTransactions(const QStringList& files,
                                            const TransactionLookup& transactionOf) {
    QList<StoredTransaction> stored;
    for (const QString& path : files) {
        QFile in;
        if (!OpenRegularQFile(in, path, O_RDONLY)) continue;
        QStringList lines;
        QString line;
        while (ReadWholeLine(in, line)) lines.append(line);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString code = GetQuotedField(lines.at(i), 0, true);
            const TransactionInfo* t = code.size() == 2 ? transactionOf(code) : nullptr;
            if (!t || t->code.compare(code, Qt::CaseInsensitive) != 0) continue;
            QString answer;
            if (i + 1 < lines.size()) {
                const QString next = GetQuotedField(lines.at(i + 1), 0, true);
                if (!(next.size() == 2 && transactionOf(next))) answer = lines.at(i + 1);
            }
            const QString request = DecodeStoredAccounts(lines.at(i), answer);
            StoredTransaction s;
            s.account = RequestValue(*t, request, QStringLiteral("ACT"));
            s.amount = AmountTextToDouble(RequestValue(*t, request, QStringLiteral("AMT")));
            s.approval = RequestValue(*t, request, QStringLiteral("APV"));
            for (const auto& f : t->fields)
                if (f && f->fieldType == 2)
                    s.dates.insert(f->tag, RequestValue(*t, request, f->tag));
            s.file = QFileInfo(path).fileName();
            s.storedDate = answer.isEmpty() ? QString() : GetQuotedField(answer, 0, false);
            if (!s.account.isEmpty()) stored.append(s);
        }
    }
    return stored;
}

// The checker's text for a result, its length filled in where it names one.
QString CheckerText(int result, const FieldInfo* f) {
    const QString text = NVXAnalysis::GetErrorText(result);
    if (f && result == NVXAnalysis::kBelowMinimum) return FormatText(text, {int(f->minLength)});
    if (f && result == NVXAnalysis::kAboveMaximum) return FormatText(text, {int(f->maxLength)});
    return text;
}

// A text of the import as the window shows it and its log keeps it: every
// number that may be a card's masked, whether or not it passes the check
// digit (a card mistyped by one digit is somebody's card still).
QString Masked(const QString& text) {
    return QString::fromLatin1(MaskEveryCardNumber(text.toLatin1().toStdString()));
}

// One import from its source to the offline file, step by step.
class ImportRun {
  public:
    ImportRun(const FormInfo& form, const ImportOptions& options) : form_(form), options_(options) {
        NVXAnalysis* checker = NVXAnalysis::GetInstance();
        checker->amountLimit = options.amountLimit;
        checker->amountMode = options.amountMode;
        checker->dateFormat = options.dateFormat;
    }

    // The source's rows, each with its number in the file (empty rows
    // skipped, not counted), and the columns they hold; a column name no
    // column has is a problem.
    void ReadSource(const QString& sourcePath, const QList<ExchangeColumn>& chosen);
    // Every row checked, nothing written; false when a row (or a column
    // name) failed or the source held none.
    bool CheckRows();
    // Rows the batches, their twins, the offline file or the settled
    // archives hold already are named to the clerk; false when the clerk
    // does not want them imported again.
    bool ConfirmStored();
    // The problems (or the rows the clerk refused) in the import log.
    // false when the log could not be written.
    bool Log(const QString& sourcePath, const QString& logPath, const QStringList& lines) const;
    // The rows as request lines of the offline file.
    QByteArray RequestLines() const;

    ImportResult result;

  private:
    const TransactionInfo* TransactionOf(const QString& code) const {
        const TransactionInfo* t = FindTransaction(form_, code);
        for (const FormInfo* more : options_.moreForms)
            if (!t && more) t = FindTransaction(*more, code);
        return t;
    }
    int ColumnOf(const QString& tag) const {
        for (qsizetype k = 0; k < columns_.size(); ++k)
            if (columns_.at(k).tag == tag) return int(k);
        return -1;
    }
    QString ValueOf(const QStringList& values, const QString& tag) const {
        const int k = ColumnOf(tag);
        return k >= 0 && k < values.size() ? values.at(k).trimmed() : QString();
    }
    void Problem(int row, int column, const QString& value, const QString& text, const FieldInfo* f,
                 const TransactionInfo* t) {
        // A rejected value may be a card number: it is named masked.
        result.problems.append(QStringLiteral("row %1 column %2 value \"%3\": %4%5%6")
                                   .arg(row)
                                   .arg(column)
                                   .arg(Masked(value), text,
                                        f ? QStringLiteral(" field ") + f->label : QString(),
                                        t ? QStringLiteral(" transaction ") + t->name : QString()));
    }
    void TakeColumnNames(const QStringList& values, int number);
    void ReadTextRows(const QString& sourcePath);
    void CheckRow(const QStringList& values, int row);
    // Whether the row is the stored transaction: the same card and amount,
    // and the same approval code and dates where both give them.
    bool SameTransaction(const QStringList& values, const TransactionInfo& t,
                         const StoredTransaction& s) const;

    const FormInfo& form_;
    const ImportOptions& options_;
    QList<QStringList> rows_;
    QList<int> numbers_;
    QList<ExchangeColumn> columns_;
    int codeColumn_ = -1;
};

void ImportRun::TakeColumnNames(const QStringList& values, int number) {
    // The column names of an export: the row's columns, in its order,
    // whatever the list chooses.
    columns_.clear();
    for (qsizetype k = 0; k < values.size(); ++k) {
        const QString name = values.at(k).trimmed();
        const ExchangeColumn* found = nullptr;
        for (const ExchangeColumn& c : options_.offered)
            if (!found && ExchangeColumnText(c).compare(name, Qt::CaseInsensitive) == 0) found = &c;
        for (const ExchangeColumn& c : options_.offered)
            if (!found && c.label.compare(name, Qt::CaseInsensitive) == 0) found = &c;
        if (found) {
            columns_.append(*found);
        } else if (!options_.passedOver.isEmpty() &&
                   name.compare(options_.passedOver, Qt::CaseInsensitive) == 0) {
            // A column the export writes and no import takes.
            columns_.append({QStringLiteral("---"), name, 99, 1, 0});
        } else {
            Problem(number, int(k) + 1, name, QStringLiteral("names no column the import takes"),
                    nullptr, nullptr);
        }
    }
}

void ImportRun::ReadTextRows(const QString& sourcePath) {
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) return;
    QStringList values;
    int number = 0;
    while (ReadExchangeRow(source, options_.separator, values)) {
        if (values.isEmpty() || (values.size() == 1 && values.at(0).trimmed().isEmpty())) continue;
        ++number;
        if (number == 1 && options_.firstRowNames) {
            TakeColumnNames(values, number);
            continue;
        }
        if (number == 1 && IsColumnNameRow(values, columns_)) continue;
        rows_.append(values);
        numbers_.append(number);
    }
}

void ImportRun::ReadSource(const QString& sourcePath, const QList<ExchangeColumn>& chosen) {
    columns_ = chosen;
    const bool text = options_.source != kSqliteFormat && options_.source != kDbaseFormat;
    if (!text) {
        // A source that is no table of its kind is said to be so, not
        // taken for an empty one.
        if (!ReadDatabaseRows(sourcePath, options_.source, rows_, &numbers_))
            result.problems.append(QStringLiteral("the file %1 cannot be read as %2")
                                       .arg(sourcePath, options_.source == kSqliteFormat
                                                            ? QStringLiteral("an SQLite database")
                                                            : QStringLiteral("a dBase III table")));
    } else {
        ReadTextRows(sourcePath);
    }
    codeColumn_ = ColumnOf(kNameTag);
    if (result.problems.isEmpty() && options_.firstRowNames && text)
        for (const QString& tag : {kNameTag, QStringLiteral("AMT")})
            if (ColumnOf(tag) < 0)
                result.problems.append(
                    QStringLiteral("row 1: the column names hold no column \"%1\"")
                        .arg(tag == kNameTag ? ResString(16423) : QStringLiteral("AMT")));
}

void ImportRun::CheckRow(const QStringList& values, int row) {
    const QString code = codeColumn_ >= 0 && codeColumn_ < values.size()
                             ? values.at(codeColumn_).trimmed()
                             : QString();
    const TransactionInfo* t = codeColumn_ >= 0 ? TransactionOf(code) : nullptr;
    if (!t) {
        Problem(row, codeColumn_ + 1, code, CheckerText(NVXAnalysis::kNotInList, nullptr), nullptr,
                nullptr);
        return;
    }
    const bool force = t->code.compare(QLatin1String("C5"), Qt::CaseInsensitive) == 0 ||
                       t->name.compare(QLatin1String("Force"), Qt::CaseInsensitive) == 0;
    NVXAnalysis* checker = NVXAnalysis::GetInstance();
    for (const auto& fp : t->fields) {
        const FieldInfo* f = fp.get();
        if (!f) continue;
        const int k = ColumnOf(f->tag);
        const bool approval = f->tag == QLatin1String("APV");
        if (k < 0) {
            // A transaction that carries an account or an amount is never
            // stored without them.
            const bool required = f->tag == QLatin1String("ACT") || f->tag == QLatin1String("AMT");
            if ((approval && force) || required)
                Problem(row, codeColumn_ + 1, QStringLiteral("???"),
                        CheckerText(NVXAnalysis::kRequiredMissing, f), f, t);
            continue;
        }
        if (k >= values.size() && !approval) continue;
        const QString value = k < values.size() ? values.at(k) : QString();
        const int r = checker->CheckQuotedValue('"' + value + '"', f);
        if (r == NVXAnalysis::kAccepted) continue;
        // An export that masked the card cannot give it back.
        if (f->tag == QLatin1String("ACT") && value.trimmed().startsWith(QLatin1String("XXXX")))
            Problem(row, k + 1, value, ResString(15869), f, t);
        else
            Problem(row, k + 1, value, CheckerText(r, f), f, t);
    }
}

bool ImportRun::CheckRows() {
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        ++result.rows;
        CheckRow(rows_.at(i), numbers_.at(i));
    }
    if (result.problems.isEmpty() && result.rows == 0)
        result.problems.append(QStringLiteral("no transaction to import"));
    // The problems of the source's column names count too.
    return result.problems.isEmpty();
}

bool ImportRun::SameTransaction(const QStringList& values, const TransactionInfo& t,
                                const StoredTransaction& s) const {
    if (s.account != ValueOf(values, QStringLiteral("ACT")) ||
        s.amount != AmountTextToDouble(ValueOf(values, QStringLiteral("AMT"))))
        return false;
    const QString approval = ValueOf(values, QStringLiteral("APV"));
    if (!approval.isEmpty() && !s.approval.isEmpty() &&
        approval.compare(s.approval, Qt::CaseInsensitive) != 0)
        return false;
    for (const auto& f : t.fields) {
        if (!f || f->fieldType != 2 || !s.dates.contains(f->tag)) continue;
        const QString date = ValueOf(values, f->tag);
        if (!date.isEmpty() && !s.dates.value(f->tag).isEmpty() && date != s.dates.value(f->tag))
            return false;
    }
    return true;
}

bool ImportRun::ConfirmStored() {
    const auto lookup = [this](const QString& code) { return TransactionOf(code); };
    const QList<StoredTransaction> open = StoredTransactions(options_.storedFiles, lookup);
    const QList<StoredTransaction> settled = StoredTransactions(options_.settledFiles, lookup);
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        const QStringList& values = rows_.at(i);
        const QString account = ValueOf(values, QStringLiteral("ACT"));
        if (account.isEmpty()) continue;
        const TransactionInfo* t = TransactionOf(values.value(codeColumn_));
        const QString amount = ValueOf(values, QStringLiteral("AMT"));
        QStringList where;
        for (const StoredTransaction& s : open)
            if (SameTransaction(values, *t, s) && !where.contains(s.file)) where.append(s.file);
        if (!where.isEmpty())
            result.stored.append(ResFormat(15868, numbers_.at(i), MaskedAccount(account), amount,
                                           where.join(QStringLiteral(", "))));
        // A settled sale was charged and paid out: each is named with the
        // day it was stored and the archive that keeps it.
        for (const StoredTransaction& s : settled)
            if (SameTransaction(values, *t, s))
                result.stored.append(ResFormat(15870, numbers_.at(i), MaskedAccount(account),
                                               amount, s.storedDate, s.file));
    }
    if (result.stored.isEmpty()) return true;
    if (options_.confirmStored && options_.confirmStored(result.stored)) return true;
    result.refusedStored = true;
    return false;
}

bool ImportRun::Log(const QString& sourcePath, const QString& logPath,
                    const QStringList& lines) const {
    // The log names rejected values (masked) and refused rows: owner-only
    // all the same, as every file near the card data is, and never written
    // through a link.
    QFile log(logPath);
    if (!OpenOwnerOnly(log, QIODevice::WriteOnly | QIODevice::Append)) return false;
    QString logText = Masked(sourcePath) + QStringLiteral("\r\n");
    for (const QString& line : lines) logText += Masked(line) + QStringLiteral("\r\n");
    const QByteArray bytes = logText.toLatin1();
    return log.write(bytes) == bytes.size() && log.flush();
}

QByteArray ImportRun::RequestLines() const {
    QByteArray lines;
    for (const QStringList& values : rows_) {
        const TransactionInfo* t = TransactionOf(values.value(codeColumn_));
        QStringList out{t->code};
        for (const auto& fp : t->fields) {
            const FieldInfo* f = fp.get();
            QString value;
            if (f) {
                const int k = ColumnOf(f->tag);
                if (k >= 0 && k < values.size()) value = values.at(k).trimmed();
                if (f->tag == QLatin1String("EXP") && !value.isEmpty())
                    value = value.size() == 5 ? value.mid(3, 2) + value.left(2)
                                              : value.mid(2, 2) + value.left(2);
            }
            out.append(value);
        }
        while (out.size() < kBatchLineValues) out.append(QString());
        QString line;
        for (qsizetype i = 0; i < out.size(); ++i)
            line += (i ? QStringLiteral(",") : QString()) + BatchValueText(out.at(i));
        lines += line.toLatin1() + "\r\n";
    }
    return lines;
}

// The rows go into the file as every change of a batch goes: through the
// batch door, under the file's lock (and the letter's, when the file is a
// letter's open batch or twin), in one write, flushed, and cut back off
// when the write fails. The file holds card numbers: one that exists loses
// every other permission first; a link under its name is refused.
bool AppendRows(const QString& path, const QByteArray& lines, ImportResult& result) {
    const std::string native = QFile::encodeName(path).toStdString();
    const int fd = platform::OpenRegularFile(native, O_RDONLY);
    if (fd >= 0) {
        platform::KeepOwnerOnly(fd);
        ::close(fd);
    } else if (errno != ENOENT) {
        return false;
    }
    const batchfile::Result r =
        batchfile::Append(native, std::string_view(lines.constData(), size_t(lines.size())));
    if (r.ok()) return true;
    if (r.kind != batchfile::Result::Locked) return false;
    // The file's own lock held past the wait is the engine's append (a lock
    // file that cannot be opened is a file that cannot be written); any
    // other lock refused is the letter's, held by a settlement.
    const std::string ownLock =
        "BATCH LOCKED: " + QFile::encodeName(QFileInfo(path).fileName()).toStdString() + ".LCK ";
    const std::string held = "held by another program";
    if (r.why.rfind(ownLock, 0) == 0)
        result.lockTimedOut = r.why.compare(ownLock.size(), held.size(), held) == 0;
    else
        result.refusal = QString::fromLatin1(r.why.data(), qsizetype(r.why.size()));
    return false;
}

}  // namespace

QString ExchangeColumnText(const ExchangeColumn& column) {
    return column.text.isEmpty() ? column.label : column.text;
}

ImportResult ImportTransactions(const QString& sourcePath, const FormInfo& form,
                                const QList<ExchangeColumn>& chosen, const QString& offlinePath,
                                const QString& logPath, const ImportOptions& options) {
    ImportRun run(form, options);
    run.ReadSource(sourcePath, chosen);
    // First pass: every row is checked, nothing is written.
    if (!run.CheckRows()) {
        run.result.logWritten = run.Log(sourcePath, logPath, run.result.problems);
        run.result.appended = -1;
        return run.result;
    }
    // A row already stored would be charged twice: each is named, and
    // nothing goes unless the clerk says so; the rows refused are logged.
    if (!run.ConfirmStored()) {
        QStringList refused;
        for (const QString& row : run.result.stored)
            refused.append(row + QStringLiteral(": not imported"));
        run.result.logWritten = run.Log(sourcePath, logPath, refused);
        run.result.appended = -1;
        return run.result;
    }
    // Second pass: the rows as request lines, appended through the batch
    // door in one write, whole or not at all.
    run.result.appended =
        AppendRows(offlinePath, run.RequestLines(), run.result) ? run.result.rows : 0;
    return run.result;
}

}  // namespace nvx
