/*
 * Turns the quoted text sources of the transaction forms into a SQLite form database and two
 * engine texts, a record file and a screen table. ReadFormSources has to run first: it loads the
 * field definitions, then the configuration files, whose tags are looked up among those fields,
 * and gathers problems in the shared FormSources instead of stopping at the first one. The writers
 * work from that structure alone. Both engine texts take their fields from EngineTags, while the
 * database writer walks the items itself and also stores the appended ones.
 */
#include "forms/form_sources.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

#include "forms/form_definitions.h"
#include "forms/form_model.h"

namespace nvx {

namespace {

// The values of a line of double-quoted values separated by commas; false
// for anything else.
bool QuotedValues(const QString& line, QStringList& out) {
    out.clear();
    // i stands where an opening quote is expected at the top of each pass: for "A","B" the passes
    // start at 0 and 4. A value cannot hold a quote, since the next quote closes it.
    qsizetype i = 0;
    while (i < line.size()) {
        if (line.at(i) != '"') return false;
        const qsizetype close = line.indexOf('"', i + 1);
        if (close < 0) return false;
        out.append(line.mid(i + 1, close - i - 1));
        i = close + 1;
        if (i == line.size()) return true;
        if (line.at(i) != ',') return false;
        ++i;
    }
    // Reached for an empty line and for one ending in a comma, so a trailing comma is an error
    // rather than an empty last value.
    return false;
}

// A bad line adds an error and is left out while the rest is still read; the result tells only
// whether the file could be opened.
bool ReadFields(const QString& path, FormSources& out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        out.errors.append(path + ": cannot be read");
        return false;
    }
    int lineNo = 0;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        ++lineNo;
        // Trimming also removes the carriage return that splitting at line feeds leaves behind in
        // a CRLF file.
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        QStringList v;
        // These stay false when the line does not split into eight or nine values, and so make the
        // test below fail; okEngine starts true because the ninth value is optional.
        bool okType = false, okMin = false, okMax = false, okControl = false;
        SourceField s;
        bool okEngine = true;
        if (QuotedValues(line, v) && (v.size() == 8 || v.size() == 9)) {
            s.tag = v[0];
            s.label = v[1];
            s.type = v[2].toInt(&okType);
            s.minLength = v[3].toInt(&okMin);
            s.maxLength = v[4].toInt(&okMax);
            s.required = v[5] == "Y";
            s.restriction = v[6];
            s.controlType = v[7].toInt(&okControl);
            if (v.size() == 9) s.engineType = v[8].toInt(&okEngine);
        }
        // The number flags must come first: they are true only when at least eight values were
        // split, which keeps v[5] from being read in a shorter list. The last test refuses a
        // second definition of a tag, so fieldOrder holds no duplicates.
        if (!okType || !okMin || !okMax || !okControl || !okEngine || s.tag.size() != 3 ||
            s.restriction.size() > 3 || (v[5] != "Y" && v[5] != "N") || s.minLength < 0 ||
            s.maxLength > 255 || s.minLength > s.maxLength || out.fields.contains(s.tag)) {
            out.errors.append(QStringLiteral("%1:%2: bad field line").arg(path).arg(lineNo));
            continue;
        }
        out.fields.insert(s.tag, s);
        out.fieldOrder.append(s.tag);
    }
    return true;
}

void ReadConfigs(const QString& path, FormSources& out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        out.errors.append(path + ": cannot be read");
        return;
    }
    const QString file = QFileInfo(path).fileName();
    int lineNo = 0;
    // Points into out.configs. An append may move the elements, so the pointer is set again right
    // after each one. It is null until the first CONFIG line, which makes an earlier GROUP or TXN
    // an unknown line.
    SourceConfig* current = nullptr;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        ++lineNo;
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QString where = QStringLiteral("%1:%2: ").arg(file).arg(lineNo);
        QStringList v;
        if (!QuotedValues(line, v) || v.isEmpty()) {
            out.errors.append(where + "not a line of quoted values");
            continue;
        }
        if (v[0] == "CONFIG" && v.size() == 5 && v[1].size() == 1 && v[2].size() == 1 &&
            v[3].size() == 1 && v[4].size() == 1) {
            SourceConfig c;
            c.payment = v[1].at(0).toLatin1();
            c.processor = v[2].at(0).toLatin1();
            c.industry = v[3].at(0).toLatin1();
            // A digit is stored as its value, a letter as its character code: "9" gives 9, "A"
            // gives 65.
            const QChar level = v[4].at(0);
            c.level = level.isDigit() ? static_cast<uint8_t>(level.unicode() - '0')
                                      : static_cast<uint8_t>(level.toLatin1());
            c.file = file;
            out.configs.append(c);
            current = &out.configs.last();
        } else if (v[0] == "GROUP" && v.size() == 2 && current) {
            current->group = v[1];
        } else if (v[0] == "TXN" && v.size() == 6 && current && v[1].size() == 2) {
            SourceTransaction t;
            t.code = v[1];
            t.name = v[2];
            bool ok = false;
            // toInt sets ok either way, so it must come before the item loop, which only ever
            // clears it.
            t.displayFlag = v[3].toInt(&ok);
            t.hostCode = v[4];
            for (const QString& item : v[5].split(' ', Qt::SkipEmptyParts)) {
                SourceItem s;
                // 005/c splits into the tag 005 and the flag c. Flags can be combined, and one
                // other than h or c spoils the whole transaction.
                const QStringList parts = item.split('/');
                s.tag = parts[0];
                for (int i = 1; i < parts.size(); ++i) {
                    if (parts[i] == "h")
                        s.hidden = true;
                    else if (parts[i] == "c")
                        s.appended = true;
                    else
                        ok = false;
                }
                if (!out.fields.contains(s.tag)) {
                    out.errors.append(where + "unknown tag " + s.tag);
                    ok = false;
                }
                t.items.append(s);
            }
            if (!ok) {
                out.errors.append(where + "bad transaction line");
                continue;
            }
            current->transactions.append(t);
        } else {
            out.errors.append(where + "unknown line");
        }
    }
}

// Dialog-unit layout of a form: one row per shown field, label left of its
// control.
struct Layout {
    int labelX, labelY, labelW, labelH, controlX, controlY, controlW, controlH;
};

// The label column is wide enough for the longest label of the shipped
// forms ("Expiration Date (mm/yy)"); a control ends inside the page's 250
// units. A combo box is one line: the program's drop-down list opens over
// the page whatever the rectangle, and a taller one would make the page
// scroll for nothing.
Layout LayoutRow(int row, const SourceField& f) {
    // Five units a character plus 8, within 24 to 140: length 2 gives 18 and so 24, length 4 gives
    // 28, length 40 gives 208 and so 140. The widest control ends at 102 + 140 = 242.
    const int width = std::clamp(f.maxLength * 5 + 8, 24, 140);
    return {5, 8 + row * 16, 95, 10, 102, 6 + row * 16, width, 12};
}

// Nothing is escaped, so the values must be free of double quotes, as those split by QuotedValues
// are.
QString Quoted(const QStringList& values) {
    QStringList q;
    for (const QString& v : values) q.append("\"" + v + "\"");
    return q.join(',');
}

// The tags a transaction sends, in request order.
QStringList RequestTags(const SourceTransaction& t) {
    // Hidden items stay in the list, since they are sent: "CMc ACT EXP AMT 005/c" gives CMc, ACT,
    // EXP and AMT.
    QStringList tags;
    for (const SourceItem& i : t.items)
        if (!i.appended) tags.append(i.tag);
    return tags;
}

// The engine's fields of a transaction: the request fields, then, for a
// credit form with the customer list, the cardholder name that the program
// sends behind the account ("<CMN>"), which the engine takes into the
// form's CMN field.
QStringList EngineTags(const SourceConfig& c, const SourceTransaction& t) {
    QStringList tags = RequestTags(t);
    // A request that already carries CMN must not list it twice. With payment C, "CMc ACT EXP AMT
    // 005/c" gives CMc, ACT, EXP, AMT and CMN.
    if (c.payment != 'C' || tags.contains(QStringLiteral("CMN"))) return tags;
    for (const SourceItem& i : t.items)
        if (i.appended && i.tag == QLatin1String("005")) {
            tags.append(QStringLiteral("CMN"));
            break;
        }
    return tags;
}

}  // namespace

// An engine type from fields.txt wins over the mapping; 0 counts as given, and only a negative
// value means none.
int EngineFieldType(const SourceField& f) {
    if (f.engineType >= 0) return f.engineType;
    // The program's four-decimal amount (9) is the engine's 15; the engine's
    // 9 is a literal label.
    return f.type == 9 ? 15 : f.type;
}

// The sign carries the required flag: a required field with minimum 0 gives 1, an optional one
// with minimum 4 gives -4.
int EngineMinLength(const SourceField& f) {
    if (f.required) return std::max(f.minLength, 1);
    return -f.minLength;
}

bool ReadFormSources(const QString& directory, FormSources& out) {
    QDir dir(directory);
    // The fields go first because ReadConfigs rejects tags missing from out.fields. The return
    // value is not needed: a failed open has added an error, which makes the final result false.
    ReadFields(dir.filePath(QStringLiteral("fields.txt")), out);
    // Sorting by name fixes the order of the configurations, and with it the order of the rows and
    // groups written later.
    for (const QString& name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        if (name != "fields.txt") ReadConfigs(dir.filePath(name), out);
    return out.errors.isEmpty();
}

bool WriteFormDatabase(const FormSources& sources, const QString& path, QString* error) {
    // Otherwise the tables and rows of an earlier file would still be there when the new ones are
    // written.
    QFile::remove(path);
    static QAtomicInt counter;
    // Qt keeps connections by name, and adding a name again replaces the earlier connection, so
    // each call takes a new number.
    const QString connection =
        QStringLiteral("nvx-forms-writer-%1").arg(counter.fetchAndAddRelaxed(1));
    bool ok = true;
    {
        // The enclosing block ends before removeDatabase so that the handle and the queries are
        // gone by then; Qt requires that no connection is removed while still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        auto fail = [&](const QString& why) {
            if (error) *error = why;
            ok = false;
        };
        if (!db.open())
            fail(db.lastError().text());
        else if (!CreateFormTables(db, error))
            ok = false;
        // One transaction spares a disk sync for each row and lets the rows appear together at the
        // commit, which is reached only if no insert failed.
        if (ok) db.transaction();
        for (const SourceConfig& c : sources.configs) {
            if (!ok) break;
            const int key[4] = {FormPaymentByte(c.payment), static_cast<uint8_t>(c.processor),
                                FormIndustryNumber(c.industry), FormIndustryLevel(c.level)};
            int number = 0;
            for (const SourceTransaction& t : c.transactions) {
                ++number;
                QStringList fieldString;
                // FieldString lists all items, while the number counts only those sent: "CMc ACT
                // EXP AMT 005/c" gives "CMc|ACT|EXP|AMT|005|" and 4.
                int counted = 0;
                for (const SourceItem& i : t.items) {
                    if (!i.appended) ++counted;
                    fieldString.append(i.tag + "|");
                }
                QSqlQuery q(db);
                q.prepare(
                    QStringLiteral("INSERT INTO ValidTransaction (PaymentType, ProcessorCode, "
                                   "IndustryType, IndustryLevel, "
                                   "TransactionNumber, TransactionCode, TransactionName, "
                                   "DisplayFlag, FieldString, FieldNumber) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
                // The placeholders are positional, so the bindings here and for DisplayTable must
                // keep the order of the column lists.
                for (int k : key) q.addBindValue(k);
                q.addBindValue(number);
                q.addBindValue(t.code);
                q.addBindValue(t.name);
                q.addBindValue(t.displayFlag);
                q.addBindValue(fieldString.join(QString()));
                q.addBindValue(counted);
                if (!q.exec()) {
                    fail(q.lastError().text());
                    break;
                }
                // position numbers the request fields, row the visible ones. A hidden field takes
                // a position but no row and so leaves no gap on the form; a visible appended field
                // takes a row but no position.
                int position = 0;
                int row = 0;
                for (const SourceItem& i : t.items) {
                    const SourceField& f = sources.fields.value(i.tag);
                    const bool shown = !i.hidden;
                    const Layout l = shown ? LayoutRow(row++, f) : Layout{};
                    QSqlQuery r(db);
                    r.prepare(
                        QStringLiteral("INSERT INTO DisplayTable (PaymentType, ProcessorCode, "
                                       "IndustryType, IndustryLevel, "
                                       "TransactionNumber, TransactionCode, FieldIndex, FieldCode, "
                                       "LabelName, FieldType, "
                                       "MiniumLength, MaxiumLength, Restriction, ControlX, "
                                       "ControlY, ControlWidth, ControlHeight, "
                                       "ControlType, Required, LabelX, LabelY, LabelWidth, "
                                       "LabelHeight, DisplayFlag) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                       "?, ?, ?, ?, ?, ?, ?)"));
                    for (int k : key) r.addBindValue(k);
                    r.addBindValue(number);
                    r.addBindValue(t.code);
                    r.addBindValue(i.appended ? FieldInfo::kAppendIndex : position++);
                    r.addBindValue(f.tag);
                    r.addBindValue(f.label);
                    r.addBindValue(f.type);
                    r.addBindValue(f.minLength);
                    r.addBindValue(f.maxLength);
                    r.addBindValue(f.restriction);
                    for (int v : {l.controlX, l.controlY, l.controlW, l.controlH})
                        r.addBindValue(v);
                    r.addBindValue(f.controlType);
                    r.addBindValue(f.required ? 1 : 0);
                    for (int v : {l.labelX, l.labelY, l.labelW, l.labelH}) r.addBindValue(v);
                    r.addBindValue(shown ? 1 : 0);
                    // The break leaves only the item loop; the tests of ok behind it and at the
                    // top of the configuration loop end the outer ones.
                    if (!r.exec()) {
                        fail(r.lastError().text());
                        break;
                    }
                }
                if (!ok) break;
            }
        }
        // After a failed insert there is no commit, and closing the connection discards the rows
        // added so far.
        if (ok && !db.commit()) fail(db.lastError().text());
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// Each configuration with a group becomes a block: the group name twice, one line per transaction,
// then "END". Line ends are written as CRLF explicitly, whatever the platform.
QString EngineRecordFileText(const FormSources& sources) {
    QString out;
    for (const SourceConfig& c : sources.configs) {
        if (c.group.isEmpty()) continue;
        out += Quoted({c.group, c.group}) + "\r\n";
        int line = 0;
        for (const SourceTransaction& t : c.transactions) {
            // The menu key, then the entry: a letter and ":" for the menu,
            // the code, the processor's own code and the fields, each tag
            // followed by one separator.
            const QChar letter = QChar('A' + (line++ % 26));
            // With payment C, code C1, host code 020000 and the items "CMc ACT EXP AMT 005/c", a
            // first entry reads "A:C1 020000,CMc ACT EXP AMT CMN ", final separator included.
            QString entry = QString(letter) + ":" + t.code + " " + t.hostCode + ",";
            for (const QString& tag : EngineTags(c, t)) entry += tag + " ";
            out += Quoted({t.name.toUpper(), entry}) + "\r\n";
        }
        out += QStringLiteral("\"END\"\r\n");
    }
    return out;
}

// Collects the tags of the grouped configurations, then walks fieldOrder instead of that list, so
// the records follow the order of fields.txt, one per tag.
QString EngineScreenTableText(const FormSources& sources) {
    QStringList used;
    for (const SourceConfig& c : sources.configs) {
        if (c.group.isEmpty()) continue;
        for (const SourceTransaction& t : c.transactions)
            for (const QString& tag : EngineTags(c, t))
                if (!used.contains(tag)) used.append(tag);
    }
    QString out;
    for (const QString& tag : sources.fieldOrder) {
        if (!used.contains(tag)) continue;
        const SourceField& f = sources.fields.value(tag);
        // An optional field of type 9 without an engine type, with lengths 1 to 10, gets
        // "15","-1","10" after its label.
        out += Quoted({f.tag, f.label, QString::number(EngineFieldType(f)),
                       QString::number(EngineMinLength(f)), QString::number(f.maxLength),
                       f.restriction}) +
               "\r\n";
    }
    return out;
}

}  // namespace nvx
