/*
 * Keeps three SQLite tables behind plain record texts and 1-based record numbers. OpenPurchaseDB
 * has to succeed first, since the record methods refuse to work until it sets m_bOpen. Each call
 * turns its table number into an index, takes names and columns from Shape, builds the statement
 * from them and binds the values. Record numbers pass through RowIdOf, which looks them up in a
 * rowid list that LoadOrder reads on demand. Inserting, changing or deleting marks that list
 * stale, so the next lookup reads it again. Failed opens and writes leave their reason in
 * m_strError.
 */
#include "addons/purchase_db.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace nvx {

namespace {

// The column order here is also the line order of a record text, so moving a column changes what
// the lines of a record mean. The same list feeds the SELECT, INSERT and UPDATE statements and the
// check in HasTables.
struct TableShape {
    const char* name;
    QStringList columns;
    const char* key;
    // Runs only for a fresh file. A column added here and to the list above does not reach files
    // that already exist; HasTables then turns them down.
    const char* schema;
};

// Keys compare without regard to case, as the merchant's lists look them
// up; a second unit with the same alpha or numeric code is refused here.
const TableShape& Shape(int index) {
    // The order must match TableIndex: 0 inventory, 1 units, 2 commodity codes. The index is not
    // checked, so callers pass a TableIndex result or count from 0 to 2.
    static const TableShape shapes[3] = {
        {"InventoryTable",
         {"ProductCode", "Description", "UnitOfMeasure", "UOMCode", "UnitCost", "ItemType",
          "CommodityCode"},
         "ProductCode",
         "CREATE TABLE InventoryTable (ProductCode VARCHAR(12) NOT NULL DEFAULT '' UNIQUE COLLATE "
         "NOCASE, Description VARCHAR(26) NOT NULL DEFAULT '' COLLATE NOCASE, UnitOfMeasure "
         "VARCHAR(12) NOT NULL DEFAULT '', UOMCode VARCHAR(3) NOT NULL DEFAULT '', UnitCost "
         "VARCHAR(16) NOT NULL DEFAULT '', ItemType VARCHAR(8) NOT NULL DEFAULT '', CommodityCode "
         "VARCHAR(12) NOT NULL DEFAULT '')"},
        {"UnitOfMeasure",
         {"NameofUnitMeasure", "AlphaCode", "NumericCode"},
         "NameofUnitMeasure",
         "CREATE TABLE UnitOfMeasure (NameofUnitMeasure VARCHAR(12) NOT NULL DEFAULT '' UNIQUE "
         "COLLATE NOCASE, AlphaCode VARCHAR(3) NOT NULL DEFAULT '' UNIQUE COLLATE NOCASE, "
         "NumericCode VARCHAR(3) NOT NULL DEFAULT '' UNIQUE)"},
        {"CommodityCode",
         {"CommodityCode", "NameofCommodityCode"},
         "CommodityCode",
         "CREATE TABLE CommodityCode (CommodityCode VARCHAR(12) NOT NULL DEFAULT '' UNIQUE COLLATE "
         "NOCASE, NameofCommodityCode VARCHAR(40) NOT NULL DEFAULT '')"},
    };
    return shapes[index];
}

// An empty column is stored as the empty text, never as NULL.
QString Stored(const QString& v) { return v.isNull() ? QString(QLatin1String("")) : v; }

QString ColumnList(const TableShape& s) { return s.columns.join(QStringLiteral(", ")); }

}  // namespace

CPurchaseDB::CPurchaseDB() {
    // Qt finds connections by name in a registry of the whole process. The counter gives each
    // object its own name, purchase-0, purchase-1 and so on, so closing one leaves the others
    // alone.
    static QAtomicInt serial;
    m_strConnection = QStringLiteral("purchase-%1").arg(serial.fetchAndAddRelaxed(1));
}

CPurchaseDB::~CPurchaseDB() {
    if (QSqlDatabase::contains(m_strConnection)) {
        {
            // The inner block ends the life of this handle before removeDatabase, because Qt wants
            // no copy of a connection left when it is removed. The false keeps the lookup from
            // opening the file.
            QSqlDatabase db = QSqlDatabase::database(m_strConnection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_strConnection);
    }
}

int CPurchaseDB::TableIndex(int table) {
    // Any number but 1 and 2 means the commodity codes.
    return table == kInventoryTable ? 0 : table == kUnitOfMeasure ? 1 : 2;
}

int CPurchaseDB::ColumnCount(int table) { return int(Shape(TableIndex(table)).columns.size()); }

// Gives back exactly the asked number of values, which AddRecord and ModifyRecordById need to
// match their question marks. Two lines asked for three columns give the two texts and a null
// string, which Stored turns into empty text. Extra lines are dropped from the end.
QStringList CPurchaseDB::SetFieldsFromText(const QString& recordText, int columns) {
    QStringList values = recordText.split('\n', Qt::SkipEmptyParts);
    while (values.size() > columns) values.removeLast();
    while (values.size() < columns) values.append(QString());
    return values;
}

QString CPurchaseDB::RecordText(const QStringList& values) {
    QString text;
    for (const QString& v : values) text += v + '\n';
    // Trailing empty columns disappear with the white space: the values "Each", "" and "" become
    // just "Each". SetFieldsFromText puts the missing columns back when the text is read.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    text.truncate(end);
    return text;
}

bool CPurchaseDB::HasTables() {
    QSqlDatabase db = QSqlDatabase::database(m_strConnection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        m_strError = q.lastError().text();
        return false;
    }
    // The names are compared with regard to case, so a table must be spelled as in Shape.
    // Additional tables do no harm.
    QStringList names;
    while (q.next()) names.append(q.value(0).toString());
    for (int i = 0; i < 3; ++i) {
        const QString name = QLatin1String(Shape(i).name);
        if (!names.contains(name)) {
            m_strError = QStringLiteral("the table %1 is missing").arg(name);
            return false;
        }
        // Every column the program reads must be there.
        QSqlQuery probe(db);
        // LIMIT 0 fetches no row, yet the statement still fails when a column is unknown, which is
        // all that is asked here.
        if (!probe.exec(
                QStringLiteral("SELECT %1 FROM %2 LIMIT 0").arg(ColumnList(Shape(i)), name))) {
            m_strError = probe.lastError().text();
            return false;
        }
    }
    return true;
}

// The three tables are made in one transaction. If the second fails, the rollback takes the first
// away too, so the file does not stay behind with only some of its tables.
bool CPurchaseDB::CreateTables() {
    QSqlDatabase db = QSqlDatabase::database(m_strConnection, false);
    if (!db.transaction()) {
        m_strError = db.lastError().text();
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        QSqlQuery q(db);
        if (!q.exec(QLatin1String(Shape(i).schema))) {
            m_strError = q.lastError().text();
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        m_strError = db.lastError().text();
        return false;
    }
    return true;
}

int CPurchaseDB::OpenPurchaseDB(const QString& path) {
    // The state of an earlier open is dropped before anything can fail. After an unsuccessful call
    // IsOpen is false and no rowids of the former file remain.
    m_bOpen = false;
    m_strError.clear();
    m_strPath = path;
    for (int i = 0; i < 3; ++i) {
        m_rows[i].clear();
        m_bLoaded[i] = false;
    }
    const QFileInfo info(path);
    // Decided before the open, because opening may itself create the file. A file of no length
    // counts as fresh, since SQLite takes it for an empty database.
    const bool fresh = !info.exists() || info.size() == 0;
    {
        QSqlDatabase db =
            QSqlDatabase::contains(m_strConnection)
                ? QSqlDatabase::database(m_strConnection, false)
                : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_strConnection);
        // Opening a second path reuses the connection, and Qt applies a new database name only
        // when the connection is opened again.
        db.close();
        db.setDatabaseName(path);
        if (!db.open()) {
            m_strError = db.lastError().text();
            return kNotOpen;
        }
        QSqlQuery check(db);
        // A file that is no database says so on its first read.
        if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next() ||
            check.value(0).toString() != QLatin1String("ok")) {
            // Without an SQL error the check did run, and its first row describes the damage
            // instead of saying ok.
            m_strError =
                check.lastError().isValid() ? check.lastError().text() : check.value(0).toString();
            db.close();
            return kNotOpen;
        }
    }
    if (fresh && !CreateTables()) return kTablesMissing;
    if (!HasTables()) return kTablesMissing;
    m_bOpen = true;
    return kOpened;
}

// A failed read leaves m_bLoaded false, so the next call tries again.
bool CPurchaseDB::LoadOrder(int index) {
    if (m_bLoaded[index]) return true;
    const TableShape& s = Shape(index);
    QSqlQuery q(QSqlDatabase::database(m_strConnection, false));
    // The rows are walked once from first to last, so the driver need not keep those already
    // passed.
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT rowid FROM %1 ORDER BY %2, rowid")
                    .arg(QLatin1String(s.name), QLatin1String(s.key)))) {
        m_strError = q.lastError().text();
        return false;
    }
    m_rows[index].clear();
    while (q.next()) m_rows[index].push_back(q.value(0).toLongLong());
    m_bLoaded[index] = true;
    return true;
}

// False covers both a failed statement and a rowid that no longer exists; out is then left as it
// was.
bool CPurchaseDB::ReadRecord(int index, qint64 rowId, QString& out) {
    const TableShape& s = Shape(index);
    QSqlQuery q(QSqlDatabase::database(m_strConnection, false));
    q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?")
                  .arg(ColumnList(s), QLatin1String(s.name)));
    q.addBindValue(rowId);
    if (!q.exec() || !q.next()) return false;
    QStringList values;
    for (int c = 0; c < s.columns.size(); ++c) values.append(q.value(c).toString());
    out = RecordText(values);
    return true;
}

int CPurchaseDB::CountRecords(int table) {
    if (!m_bOpen) return -1;
    const int index = TableIndex(table);
    // The order is read again each time a list is filled: another copy of
    // the program may share the file.
    m_bLoaded[index] = false;
    // A failed read gives -1 as well, so a negative count does not by itself mean that the
    // database is closed.
    if (!LoadOrder(index)) return -1;
    return int(m_rows[index].size());
}

qint64 CPurchaseDB::RowIdOf(int recordNumber, int table) {
    if (!m_bOpen) return 0;
    const int index = TableIndex(table);
    if (!LoadOrder(index)) return 0;
    // Record number 1 is element 0. Rowids given out automatically by SQLite in an empty table
    // start at 1, which leaves 0 free to mean no record.
    if (recordNumber < 1 || recordNumber > int(m_rows[index].size())) return 0;
    return m_rows[index][recordNumber - 1];
}

int CPurchaseDB::GetRecordText(int recordNumber, QString& out, int table) {
    out.clear();
    if (table < 1 || table > 3) return 1;
    const qint64 id = RowIdOf(recordNumber, table);
    return id && ReadRecord(TableIndex(table), id, out) ? 1 : 0;
}

int CPurchaseDB::GetRecordTextById(qint64 rowId, QString& out, int table) {
    out.clear();
    if (!m_bOpen) return 0;
    return ReadRecord(TableIndex(table), rowId, out) ? 1 : 0;
}

int CPurchaseDB::FindRecord(const QString& key, QString& out, int table, int by) {
    if (table < 1 || table > 3) return 1;
    if (!m_bOpen) return 0;
    const int index = TableIndex(table);
    const TableShape& s = Shape(index);
    const QString column =
        index == 0 && by != 1 ? QStringLiteral("Description") : QLatin1String(s.key);
    QSqlQuery q(QSqlDatabase::database(m_strConnection, false));
    // Table and column names cannot be bound, so they are put into the text from Shape; only the
    // key comes from the caller, and it is bound. NOCASE is named here so the comparison does not
    // hang on how the column was declared. It folds only the ASCII letters.
    q.prepare(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? COLLATE NOCASE ORDER BY %4, rowid LIMIT 1")
            .arg(ColumnList(s), QLatin1String(s.name), column, QLatin1String(s.key)));
    q.addBindValue(key);
    if (!q.exec() || !q.next()) return 0;
    QStringList values;
    for (int c = 0; c < s.columns.size(); ++c) values.append(q.value(c).toString());
    out = RecordText(values);
    return 1;
}

int CPurchaseDB::AddRecord(const QString& recordText, int table) {
    if (!m_bOpen) return 0;
    const int index = TableIndex(table);
    const TableShape& s = Shape(index);
    const QStringList values = SetFieldsFromText(recordText, int(s.columns.size()));
    QStringList marks;
    for (qsizetype c = 0; c < s.columns.size(); ++c) marks.append(QStringLiteral("?"));
    QSqlQuery q(QSqlDatabase::database(m_strConnection, false));
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(QLatin1String(s.name), ColumnList(s), marks.join(',')));
    for (const QString& v : values) q.addBindValue(Stored(v));
    // Marked stale before the statement runs, so no path out of here leaves an old order in use. A
    // refused duplicate only costs another read.
    m_bLoaded[index] = false;
    if (!q.exec()) {
        m_strError = q.lastError().text();
        return 0;
    }
    return 1;
}

int CPurchaseDB::ModifyRecordById(qint64 rowId, const QString& recordText, int table) {
    if (!m_bOpen || rowId == 0) return 0;
    const int index = TableIndex(table);
    const TableShape& s = Shape(index);
    // The whole record is replaced: columns missing from the text are written as empty, not kept.
    const QStringList values = SetFieldsFromText(recordText, int(s.columns.size()));
    QStringList sets;
    for (const QString& c : s.columns) sets.append(c + QStringLiteral(" = ?"));
    QSqlQuery q(QSqlDatabase::database(m_strConnection, false));
    q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                  .arg(QLatin1String(s.name), sets.join(QStringLiteral(", "))));
    for (const QString& v : values) q.addBindValue(Stored(v));
    // Values are bound by position, so the rowid must come last, after the columns of the SET
    // part.
    q.addBindValue(rowId);
    m_bLoaded[index] = false;
    if (!q.exec()) {
        m_strError = q.lastError().text();
        return 0;
    }
    // A rowid deleted meanwhile changes no rows and gives 0, without a new text in m_strError.
    return q.numRowsAffected() == 1 ? 1 : 0;
}

int CPurchaseDB::DeleteRecordById(qint64 rowId, int table) {
    if (!m_bOpen || rowId == 0) return 0;
    const int index = TableIndex(table);
    QSqlQuery q(QSqlDatabase::database(m_strConnection, false));
    q.prepare(
        QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(QLatin1String(Shape(index).name)));
    q.addBindValue(rowId);
    m_bLoaded[index] = false;
    if (!q.exec()) {
        m_strError = q.lastError().text();
        return 0;
    }
    return q.numRowsAffected() == 1 ? 1 : 0;
}

int CPurchaseDB::ModifyRecord(int recordNumber, const QString& recordText, int table) {
    // A changed key can move the record to another number, because the order is read anew
    // afterwards. An unknown number becomes rowid 0, which is refused.
    return ModifyRecordById(RowIdOf(recordNumber, table), recordText, table);
}

int CPurchaseDB::DeleteRecord(int recordNumber, int table) {
    // After record 3 is deleted, the former record 4 answers to number 3, so numbers held by a
    // caller are out of date.
    return DeleteRecordById(RowIdOf(recordNumber, table), table);
}

int CPurchaseDB::CommodityCodeSize() {
    if (!m_bOpen) return 0;
    QSqlQuery q(QSqlDatabase::database(m_strConnection, false));
    // Each row describes one column, with its name in value 1 and its declared type in value 2.
    // VARCHAR(12) gives 12. SQLite does not enforce that length itself.
    if (!q.exec(QStringLiteral("PRAGMA table_info(CommodityCode)"))) return 0;
    static const QRegularExpression size(QStringLiteral("\\((\\d+)\\)"));
    while (q.next()) {
        if (q.value(1).toString() != QLatin1String("CommodityCode")) continue;
        const QRegularExpressionMatch m = size.match(q.value(2).toString());
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }
    return 0;
}

}  // namespace nvx
