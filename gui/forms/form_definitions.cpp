/*
 * Loads the transactions and fields of one configuration from an SQLite file, and creates the
 * empty tables for such a file. The caller's letters become four key numbers; a loader opens its
 * own connection, checks that the expected tables and indexes exist and then walks the transaction
 * rows, running a second query for the fields of each. Finished transactions are appended to the
 * caller's list one by one. Status codes travel up unchanged, except that a transaction without
 * fields is logged and kept.
 */
#include "forms/form_definitions.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "app/debug_file.h"
#include "app/program_files.h"

namespace nvx {

namespace {

constexpr const char* kValidTable = "ValidTransaction";
constexpr const char* kDisplayTable = "DisplayTable";
constexpr const char* kDetailTable = "TransactionDetail";

// Shared by DisplayTable and TransactionDetail. FieldOfRow finds its values by these names, so a
// column renamed here but not there would read as 0 or empty.
const char* const kFieldColumns =
    "PaymentType INTEGER NOT NULL, ProcessorCode INTEGER NOT NULL, IndustryType INTEGER NOT NULL, "
    "IndustryLevel INTEGER NOT NULL, TransactionNumber INTEGER NOT NULL, TransactionCode TEXT, "
    "FieldCode TEXT, LabelName TEXT, FieldType INTEGER, MiniumLength INTEGER, MaxiumLength "
    "INTEGER, "
    "Restriction TEXT, ControlX INTEGER, ControlY INTEGER, ControlWidth INTEGER, ControlHeight "
    "INTEGER, "
    "ControlType INTEGER, Required INTEGER, LabelX INTEGER, LabelY INTEGER, LabelWidth INTEGER, "
    "LabelHeight INTEGER, DisplayFlag INTEGER DEFAULT 1, FieldIndex INTEGER";

// One connection per load, closed and removed when the load ends.
class Connection {
  public:
    // The counter gives each connection a name of its own ("nvx-forms-0", then "nvx-forms-1"),
    // because addDatabase replaces a connection that already has the name.
    explicit Connection(const QString& path) {
        static QAtomicInt counter;
        name_ = QStringLiteral("nvx-forms-%1").arg(counter.fetchAndAddRelaxed(1));
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        // The program never writes the definitions; read-only also keeps a
        // missing file from being created empty.
        db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    }
    ~Connection() {
        db_.close();
        // Qt expects no QSqlDatabase copy to be in use when a connection is removed, so the member
        // is emptied first. The queries are locals of the functions that run them and are gone by
        // then.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase& db() { return db_; }

  private:
    QString name_;
    QSqlDatabase db_;
};

// A query that fails counts as a missing object. SQLite first reads the file when it is queried,
// so a file that is no database is turned away here and not by open().
bool HasSchemaObject(QSqlDatabase& db, const QString& type, const QString& name) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?"));
    q.addBindValue(type);
    q.addBindValue(name);
    return q.exec() && q.next();
}

struct Key {
    int payment, processor, industry, level;
};

// Keeps the low eight bits, so key columns compare as 0 to 255 like the key built from the
// arguments: 323 gives 67, and a null column gives 0.
int Byte(const QVariant& v) { return v.toInt() & 0xFF; }

// The query must stand on a row. Columns are looked up by name, so their order in the table does
// not matter. Null columns become 0, false or empty text; an explicit null in DisplayFlag
// therefore hides the field, as the column's default of 1 applies only when an insert leaves the
// column out.
CFIELDDATA FieldOfRow(const QSqlQuery& q) {
    CFIELDDATA f;
    const QSqlRecord r = q.record();
    auto get = [&](const char* column) { return q.value(r.indexOf(QLatin1String(column))); };
    f.tag = get("FieldCode").toString().left(3);
    f.fieldType = get("FieldType").toInt();
    f.minLength = static_cast<int16_t>(get("MiniumLength").toInt());
    f.maxLength = static_cast<int16_t>(get("MaxiumLength").toInt());
    f.restriction = get("Restriction").toString().left(3);
    f.labelX = get("LabelX").toInt();
    f.labelY = get("LabelY").toInt();
    f.controlX = get("ControlX").toInt();
    f.controlY = get("ControlY").toInt();
    f.labelWidth = get("LabelWidth").toInt();
    f.labelHeight = get("LabelHeight").toInt();
    f.controlWidth = get("ControlWidth").toInt();
    f.controlHeight = get("ControlHeight").toInt();
    f.displayFlag = get("DisplayFlag").toInt() != 0;
    f.controlType = static_cast<uint8_t>(get("ControlType").toInt());
    f.required = get("Required").toInt() != 0;
    f.fieldIndex = static_cast<uint8_t>(get("FieldIndex").toInt());
    f.label = get("LabelName").toString();
    return f;
}

// Serves a single load: the connection lives as long as the loader, and the list is held by
// reference, so it must outlive the loader. A second Load would append the records again.
class FormDefinitionLoader {
  public:
    FormDefinitionLoader(const QString& directory, Key key, QList<CDYNGUIDATA>& out)
        : path_(directory + "/" + FormDatabaseName()), key_(key), out_(out) {}

    int Load() {
        int r = Open();
        return r == kFormsLoaded ? ReadTransactions() : r;
    }

  private:
    int Open() {
        // Leaves before a connection is registered, so there is nothing to clean up for a missing
        // file.
        if (!QFileInfo::exists(path_)) return kFormsOpenFailed;
        connection_ = std::make_unique<Connection>(path_);
        QSqlDatabase& db = connection_->db();
        // An invalid handle means that Qt has no usable SQLite driver, which gets a result of its
        // own, apart from trouble with the file.
        if (!db.isValid()) return kFormsCreateFailed;
        if (!db.open()) return kFormsOpenFailed;
        // TransactionDetail is required although no query here reads it; a database without it is
        // refused.
        for (const char* table : {kValidTable, kDetailTable, kDisplayTable})
            if (!HasSchemaObject(db, QStringLiteral("table"), QLatin1String(table)))
                return kFormsOpenFailed;
        // These names must stay the same as in CreateFormTables, or a newly built database is
        // refused.
        for (const char* index :
             {"ValidTransTableIndex", "ValidDetailTableIndex", "DisplayTableIndex"})
            if (!HasSchemaObject(db, QStringLiteral("index"), QLatin1String(index)))
                return kFormsOpenFailed;
        return kFormsLoaded;
    }

    // The rows of ValidTransaction in index order from the configuration's
    // first row on; the reading ends where the next configuration begins.
    int ReadTransactions() {
        QSqlQuery q(connection_->db());
        q.setForwardOnly(true);
        // The row comparison goes column by column from the left, so the first row returned is the
        // first one at or after the key. There is no upper bound; the code below decides where the
        // configuration begins and ends.
        q.prepare(QStringLiteral(
            "SELECT PaymentType, ProcessorCode, IndustryType, IndustryLevel, TransactionNumber, "
            "TransactionCode, TransactionName, DisplayFlag, FieldString, FieldNumber FROM "
            "ValidTransaction "
            "WHERE (PaymentType, ProcessorCode, IndustryType, IndustryLevel) >= (?, ?, ?, ?) "
            "ORDER BY PaymentType, ProcessorCode, IndustryType, IndustryLevel, TransactionNumber"));
        for (int v : {key_.payment, key_.processor, key_.industry, key_.level}) q.addBindValue(v);
        if (!q.exec()) return kFormsReadFailed;
        // When the configuration has no rows, the query lands on the next one: a search for
        // industry 2 may return a row of industry 3. Comparing all four parts keeps another
        // configuration's forms from being loaded.
        if (!q.next() || Byte(q.value(0)) != key_.payment || Byte(q.value(1)) != key_.processor ||
            Byte(q.value(2)) != key_.industry || Byte(q.value(3)) != key_.level)
            return kFormsNotConfigured;
        do {
            CDYNGUIDATA t;
            t.code = q.value(5).toString().left(2);
            t.name = q.value(6).toString();
            t.fieldCount = Byte(q.value(9));
            t.fieldString = q.value(8).toString();
            t.displayFlag = q.value(7).toInt();
            const int number = Byte(q.value(4));
            int r = ReadFields(
                Key{Byte(q.value(0)), Byte(q.value(1)), Byte(q.value(2)), Byte(q.value(3))}, number,
                t);
            // Only a read failure stops the load. After kFormsNotConfigured the transaction is
            // still appended, with an empty field list; a transaction whose fields failed to read
            // is not.
            if (r == kFormsReadFailed) return r;
            out_.append(t);
            if (!q.next()) break;
            // Transaction number 1 marks the start of the next configuration; the key itself is
            // not compared again. Numbers 1, 2, 3, 1 give three records. This relies on every
            // configuration numbering its transactions from 1.
            if (Byte(q.value(4)) == 1) break;
        } while (true);
        return kFormsLoaded;
    }

    // The field rows of one transaction: its FieldNumber rows, then every
    // further row of the same transaction. The list grows as needed; a
    // transaction with more rows than the definitions' own room (FieldNumber
    // + 11) is logged.
    int ReadFields(Key rowKey, int number, CDYNGUIDATA& t) {
        // Runs while the transaction query is still open, so it needs a query object of its own.
        // t.fieldCount and t.code must be set before the call.
        QSqlQuery q(connection_->db());
        q.setForwardOnly(true);
        // Sorting by FieldIndex within the transaction puts the counted fields first and those
        // with index 99 behind them.
        q.prepare(
            QStringLiteral("SELECT * FROM DisplayTable "
                           "WHERE (PaymentType, ProcessorCode, IndustryType, IndustryLevel, "
                           "TransactionNumber) >= (?, ?, ?, ?, ?) "
                           "ORDER BY PaymentType, ProcessorCode, IndustryType, IndustryLevel, "
                           "TransactionNumber, FieldIndex"));
        for (int v : {rowKey.payment, rowKey.processor, rowKey.industry, rowKey.level, number})
            q.addBindValue(v);
        if (!q.exec()) return kFormsReadFailed;
        const QSqlRecord r = q.record();
        const int cP = r.indexOf(QStringLiteral("PaymentType"));
        const int cPr = r.indexOf(QStringLiteral("ProcessorCode"));
        const int cI = r.indexOf(QStringLiteral("IndustryType"));
        const int cL = r.indexOf(QStringLiteral("IndustryLevel"));
        const int cN = r.indexOf(QStringLiteral("TransactionNumber"));
        // As with the transactions, the first row may already belong to a later key, which means
        // that this transaction has no field rows.
        if (!q.next() || Byte(q.value(cP)) != rowKey.payment ||
            Byte(q.value(cPr)) != rowKey.processor || Byte(q.value(cI)) != rowKey.industry ||
            Byte(q.value(cL)) != rowKey.level || Byte(q.value(cN)) != number) {
            LogProgramEvent(QStringLiteral("Form definitions: transaction %1 (%2) has no fields")
                                .arg(t.code)
                                .arg(number));
            return kFormsNotConfigured;
        }
        // The counted rows are taken as they come, whatever their key; a
        // table that ends before them is a read failure.
        for (int i = 0; i < t.fieldCount; ++i) {
            // The check above already stands on the first row, so the query advances only from the
            // second field on.
            if (i > 0 && !q.next()) return kFormsReadFailed;
            t.fields.append(FieldOfRow(q));
        }
        // With a count of 0 the current row has not been taken yet and the loop below starts with
        // it; otherwise the query must move on first. With a count of 3 and 5 rows, the loop above
        // takes rows 1 to 3 and the one below rows 4 and 5.
        bool more = t.fieldCount == 0 ? true : q.next();
        while (more && Byte(q.value(cN)) == number && Byte(q.value(cPr)) == rowKey.processor &&
               Byte(q.value(cI)) == rowKey.industry && Byte(q.value(cL)) == rowKey.level) {
            t.fields.append(FieldOfRow(q));
            more = q.next();
        }
        // Only logs; no row is dropped. With a count of 10 the entry appears from 22 rows on.
        if (t.fields.size() > t.fieldCount + 11)
            LogProgramEvent(
                QStringLiteral("Form definitions: transaction %1 has %2 field rows for %3 counted")
                    .arg(t.code)
                    .arg(t.fields.size())
                    .arg(t.fieldCount));
        return kFormsLoaded;
    }

    QString path_;
    Key key_;
    QList<CDYNGUIDATA>& out_;
    // Created in Open once the file is known to exist, and released with the loader, which closes
    // the database on every way out.
    std::unique_ptr<Connection> connection_;
};

}  // namespace

QString FormDatabaseName() { return QLatin1String(kFormsDatabaseName); }

uint8_t FormPaymentByte(char paymentType) {
    return paymentType == 'C' || paymentType == 'D' || paymentType == 'G'
               ? static_cast<uint8_t>(paymentType)
               : static_cast<uint8_t>('C');
}

// The results are matched against the IndustryType column, so changing a number makes existing
// rows unreachable. Letters are case-sensitive: 'M' gives 2, while 'm' falls to 1 like any other
// unlisted letter.
uint8_t FormIndustryNumber(char industry) {
    switch (industry) {
        case 'M':
            return 2;
        case 'T':
            return 3;
        case 'U':
            return 4;
        case 'H':
            return 5;
        case 'A':
            return 6;
        case 'F':
            return 7;
        case 'P':
            return 8;
        case 'I':
            return 9;
        case 'C':
            return 10;
        case 'V':
            return 11;
        case 'G':
            return 12;
        case '1':
            return 13;
        case 'Y':
            return 14;
        case 'X':
            return 15;
        default:
            return 1;
    }
}

// Takes a plain number from 0 to 9 or one of three letters, which share 6, 7 and 8 with the
// numbers. A digit character is not a number here: '3' has the value 51 and gives 9.
uint8_t FormIndustryLevel(uint8_t level) {
    if (level <= 9) return level;
    if (level == 'o') return 6;
    if (level == 'x') return 7;
    if (level == 'R') return 8;
    return 9;
}

int LoadFormDefinitions(const QString& directory, char paymentType, char processorCode,
                        char industry, uint8_t level, QList<CDYNGUIDATA>& out) {
    // The cast keeps a processor letter above 127 from turning negative where char is signed, so
    // it can match what Byte returns for a row.
    Key key{FormPaymentByte(paymentType), static_cast<uint8_t>(processorCode),
            FormIndustryNumber(industry), FormIndustryLevel(level)};
    FormDefinitionLoader loader(directory, key, out);
    return loader.Load();
}

// Stops at the first statement that fails. No transaction is opened here, so tables created before
// the failure remain unless the caller rolls them back.
bool CreateFormTables(QSqlDatabase& db, QString* error) {
    QStringList statements;
    QString validColumns =
        "PaymentType INTEGER NOT NULL, ProcessorCode INTEGER NOT NULL, IndustryType INTEGER NOT "
        "NULL, "
        "IndustryLevel INTEGER NOT NULL, TransactionNumber INTEGER NOT NULL, TransactionCode TEXT, "
        "TransactionName TEXT, DisplayFlag INTEGER, FieldString TEXT, FieldNumber INTEGER";
    // Adds Field1 to Field30, which the loader does not select.
    for (int i = 1; i <= 30; ++i) validColumns += QStringLiteral(", Field%1 TEXT").arg(i);
    // Each table comes before its index, as the statements run in this order. Only the
    // ValidTransaction index is unique: a transaction number occurs once per configuration, while
    // several fields of a transaction may share a FieldIndex such as 99.
    statements
        << QStringLiteral("CREATE TABLE ValidTransaction (%1)").arg(validColumns)
        << QStringLiteral(
               "CREATE UNIQUE INDEX ValidTransTableIndex ON ValidTransaction "
               "(PaymentType, ProcessorCode, IndustryType, IndustryLevel, TransactionNumber)")
        << QStringLiteral("CREATE TABLE DisplayTable (%1)").arg(QLatin1String(kFieldColumns))
        << QStringLiteral(
               "CREATE INDEX DisplayTableIndex ON DisplayTable (PaymentType, ProcessorCode, "
               "IndustryType, IndustryLevel, TransactionNumber, FieldIndex)")
        << QStringLiteral("CREATE TABLE TransactionDetail (%1)").arg(QLatin1String(kFieldColumns))
        << QStringLiteral(
               "CREATE INDEX ValidDetailTableIndex ON TransactionDetail (PaymentType, "
               "ProcessorCode, IndustryType, IndustryLevel, TransactionNumber, FieldIndex)");
    for (const QString& s : statements) {
        QSqlQuery q(db);
        if (!q.exec(s)) {
            if (error) *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

}  // namespace nvx
