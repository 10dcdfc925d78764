#include "dialogs/transaction_exchange.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextStream>

#include "app/line_fields.h"
#include "forms/export_formats.h"
#include "forms/form_model.h"
#include "forms/request_checker.h"
#include "masking/card_masking.h"

namespace nvx {

namespace {

const QString kNameTag = QStringLiteral("^^^");
const QString kLookupTag = QStringLiteral("$$$");
constexpr int kBatchLineValues = 22;
// The format key whose column names keep the cleaned labels.
constexpr int kSqliteFormat = 4;

// The transaction a code or a name (any letter case) names, or null.
const TransactionInfo* FindTransaction(const FormInfo& form, const QString& codeOrName) {
    const QString wanted = codeOrName.trimmed();
    if (wanted.isEmpty()) return nullptr;
    for (const auto& t : form.transactions) {
        if (!t) continue;
        if (t->code.compare(wanted, Qt::CaseInsensitive) == 0 || t->name.compare(wanted, Qt::CaseInsensitive) == 0)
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
            if (t.fields[i] && t.fields[i]->tag == QLatin1String("ACT")) account = GetQuotedField(request, int(i) + 1, false);
        const QString response = GetQuotedField(answer, 2, false);
        if (options.lookup && !account.isEmpty() && !response.isEmpty()) {
            const QString reply = options.lookup(account, response, t.code);
            // The stored reply goes out without any card data in it.
            value = QString::fromStdString(MaskCardNumbers(reply.toStdString()));
        }
    } else {
        for (size_t i = 0; i < t.fields.size(); ++i) {
            const FieldInfo* f = t.fields[i].get();
            if (!f || f->tag != column.tag || f->fieldIndex != column.fieldIndex) continue;
            // The batch writes a quote inside a value doubled.
            value = GetQuotedField(request, int(i) + 1, false).replace(QStringLiteral("\"\""), QStringLiteral("\""));
            if (column.tag == QLatin1String("EXP") && value.size() >= 4) value = value.mid(2, 2) + '/' + value.left(2);
            if (column.tag == QLatin1String("ACT") && !options.clearAccount && !value.isEmpty())
                value = MaskedAccount(value.trimmed());
            if (f->maxLength > 0 && value.size() > f->maxLength) value.truncate(f->maxLength);
            break;
        }
    }
    if (value.isEmpty() && column.tag != kNameTag && column.tag != kLookupTag && IsZeroType(column.fieldType))
        value = QStringLiteral("0");
    return value;
}

QString BatchValueText(const QString& value) {
    QString v = value;
    v.replace('"', QStringLiteral("\"\""));
    return '"' + v + '"';
}

}  // namespace

QString ExchangeRowText(const QStringList& values, QChar separator) {
    QString out;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) out += separator;
        QString v = values.at(i);
        v.replace('"', QStringLiteral("\"\""));
        out += '"' + v + '"';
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

int CollectExportRows(const QStringList& batchFiles, const FormInfo& form, const QList<ExchangeColumn>& columns,
                      const ExportOptions& options, const std::function<bool(const QStringList&)>& sink) {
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
            for (const ExchangeColumn& c : columns) row.append(ExportValue(c, *t, clear, answer, options));
            if (!sink(row)) return -1;
            ++count;
        }
    }
    return count;
}

namespace {

// Card numbers in clear are for the merchant's eyes only.
QFileDevice::Permissions ExportPermissions(bool clearAccount) {
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    return clearAccount ? owner : owner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
}

}  // namespace

int ExportTransactions(const QStringList& batchFiles, const FormInfo& form,
                       const QList<ExchangeColumn>& columns, const QString& outPath,
                       const ExportOptions& options) {
    QFile::remove(outPath);
    QFile out(outPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, ExportPermissions(options.clearAccount))) return -1;
    if (options.headerRow) {
        QStringList labels;
        for (const ExchangeColumn& c : columns) labels.append(c.label);
        out.write(ExchangeRowText(labels, options.separator).toLatin1());
    }
    const int count = CollectExportRows(batchFiles, form, columns, options, [&](const QStringList& row) {
        return out.write(ExchangeRowText(row, options.separator).toLatin1()) >= 0;
    });
    if (count < 0 || !out.flush()) return -1;
    out.close();
    return count;
}

int ExportTransactionsToDatabase(const QStringList& batchFiles, const FormInfo& form,
                                 const QList<ExchangeColumn>& columns, const QString& dbPath,
                                 const ExportOptions& options) {
    // The file is created empty with its permissions first; the database
    // driver then writes into it.
    QFile::remove(dbPath);
    {
        QFile created(dbPath);
        if (!created.open(QIODevice::WriteOnly, ExportPermissions(options.clearAccount))) return -1;
    }
    const QString connection = QStringLiteral("nvx-export-") + dbPath;
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dbPath);
        if (db.open()) {
            QStringList names;
            QString create = QStringLiteral("CREATE TABLE \"NORVALEX\" (");
            for (qsizetype i = 0; i < columns.size(); ++i) {
                QString name = columns.at(i).label;
                MakeExportTableName(name, kSqliteFormat, int(i));
                name = name.trimmed();
                if (name.isEmpty() || names.contains(name, Qt::CaseInsensitive)) name = QStringLiteral("Column%1").arg(i + 1);
                names.append(name);
                name.replace('"', QStringLiteral("\"\""));
                create += (i ? QStringLiteral(", \"") : QStringLiteral("\"")) + name + QStringLiteral("\" TEXT");
            }
            create += ')';
            QSqlQuery query(db);
            if (!columns.isEmpty() && query.exec(create) && db.transaction()) {
                QString insert = QStringLiteral("INSERT INTO \"NORVALEX\" VALUES (");
                for (qsizetype i = 0; i < columns.size(); ++i) insert += i ? QStringLiteral(", ?") : QStringLiteral("?");
                insert += ')';
                QSqlQuery row(db);
                if (row.prepare(insert)) {
                    // Values only ever reach the database as bound parameters.
                    count = CollectExportRows(batchFiles, form, columns, options, [&](const QStringList& values) {
                        for (qsizetype i = 0; i < values.size(); ++i) row.bindValue(int(i), values.at(i));
                        return row.exec();
                    });
                }
                if (count >= 0 ? !db.commit() : !db.rollback()) count = -1;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return count;
}

namespace {

// Column names of a dBase III table: at most ten characters, letters,
// digits and "_", upper case, unique.
QStringList DbaseNames(const QList<ExchangeColumn>& columns) {
    QStringList names;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        QString name;
        for (QChar c : columns.at(i).label.toUpper())
            if (name.size() < 10) name += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QChar('_');
        if (name.isEmpty() || !name.at(0).isLetter() || names.contains(name)) name = QStringLiteral("FIELD%1").arg(i + 1);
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
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly, ExportPermissions(options.clearAccount)) || file.write(out) != out.size() ||
        !file.flush())
        return -1;
    return int(rows.size());
}

ImportResult ImportTransactions(const QString& sourcePath, const FormInfo& form,
                                const QList<ExchangeColumn>& columns, const QString& offlinePath,
                                const QString& logPath, const ImportOptions& options) {
    ImportResult result;
    NVXAnalysis* checker = NVXAnalysis::GetInstance();
    checker->amountLimit = options.amountLimit;
    checker->amountMode = options.amountMode;
    checker->dateFormat = options.dateFormat;
    auto columnOf = [&columns](const QString& tag) {
        for (qsizetype k = 0; k < columns.size(); ++k)
            if (columns.at(k).tag == tag) return int(k);
        return -1;
    };
    const int codeColumn = columnOf(kNameTag);
    auto problem = [&result](int row, int column, const QString& value, const QString& text,
                             const FieldInfo* f, const TransactionInfo* t) {
        result.problems.append(QStringLiteral("row %1 column %2 value \"%3\": %4%5%6")
                                   .arg(row)
                                   .arg(column)
                                   .arg(value, text, f ? QStringLiteral(" field ") + f->label : QString(),
                                        t ? QStringLiteral(" transaction ") + t->name : QString()));
    };

    // First pass: every row is checked, nothing is written.
    QList<QStringList> rows;
    QFile source(sourcePath);
    if (source.open(QIODevice::ReadOnly)) {
        QStringList values;
        while (ReadExchangeRow(source, options.separator, values)) {
            if (values.isEmpty() || (values.size() == 1 && values.at(0).trimmed().isEmpty())) continue;
            const int row = ++result.rows;
            rows.append(values);
            const QString code = codeColumn >= 0 && codeColumn < values.size() ? values.at(codeColumn).trimmed() : QString();
            const TransactionInfo* t = codeColumn >= 0 ? FindTransaction(form, code) : nullptr;
            if (!t) {
                problem(row, codeColumn + 1, code, NVXAnalysis::GetErrorText(NVXAnalysis::kNotInList), nullptr, nullptr);
                continue;
            }
            const bool force = t->code.compare(QLatin1String("C5"), Qt::CaseInsensitive) == 0 ||
                               t->name.compare(QLatin1String("Force"), Qt::CaseInsensitive) == 0;
            for (const auto& fp : t->fields) {
                const FieldInfo* f = fp.get();
                if (!f) continue;
                const int k = columnOf(f->tag);
                const bool approval = f->tag == QLatin1String("APV");
                if (k < 0) {
                    if (approval && force)
                        problem(row, codeColumn + 1, QStringLiteral("???"),
                                NVXAnalysis::GetErrorText(NVXAnalysis::kRequiredMissing), f, t);
                    continue;
                }
                if (k >= values.size() && !approval) continue;
                const QString value = k < values.size() ? values.at(k) : QString();
                const int r = checker->CheckQuotedValue('"' + value + '"', f);
                if (r != NVXAnalysis::kAccepted) problem(row, k + 1, value, NVXAnalysis::GetErrorText(r), f, t);
            }
        }
        source.close();
    }
    if (!result.problems.isEmpty() || result.rows == 0) {
        if (result.rows == 0) result.problems.append(QStringLiteral("no transaction to import"));
        QFile log(logPath);
        if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
            QString text = sourcePath + QStringLiteral("\r\n");
            for (const QString& p : result.problems) text += p + QStringLiteral("\r\n");
            log.write(text.toLatin1());
        }
        result.appended = -1;
        return result;
    }

    // Second pass: the rows as request lines, appended in one write.
    QByteArray lines;
    for (const QStringList& values : rows) {
        const TransactionInfo* t = FindTransaction(form, values.value(codeColumn));
        QStringList out{t->code};
        for (const auto& fp : t->fields) {
            const FieldInfo* f = fp.get();
            QString value;
            if (f) {
                const int k = columnOf(f->tag);
                if (k >= 0 && k < values.size()) value = values.at(k).trimmed();
                if (f->tag == QLatin1String("EXP") && !value.isEmpty())
                    value = value.size() == 5 ? value.mid(3, 2) + value.left(2) : value.mid(2, 2) + value.left(2);
            }
            out.append(value);
        }
        while (out.size() < kBatchLineValues) out.append(QString());
        QString line;
        for (qsizetype i = 0; i < out.size(); ++i) line += (i ? QStringLiteral(",") : QString()) + BatchValueText(out.at(i));
        lines += line.toLatin1() + "\r\n";
    }
    QFile offline(offlinePath);
    if (!offline.open(QIODevice::WriteOnly | QIODevice::Append) || offline.write(lines) != lines.size() ||
        !offline.flush()) {
        result.appended = 0;
        return result;
    }
    result.appended = int(rows.size());
    return result;
}

}  // namespace nvx
