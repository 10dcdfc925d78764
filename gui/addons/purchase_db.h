// CPurchaseDB: the line-item database purchase.db beside the working files
// (SQLite): the merchant's inventory, units of measure and commodity codes.
// Records pass in and out as one record text: the columns in column order,
// each followed by a line feed, trailing white space removed.
//
// A record is addressed by its record number, its 1-based place in its
// table sorted by the key column. The layer keeps, per table, the rowids in
// that order, so a list filled from record numbers can keep the rowid of
// each entry and change or delete exactly the record it shows, whatever the
// list leaves out. Every statement binds its values: a key or description
// holding an apostrophe is stored and found as typed.
#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace nvx {

class CPurchaseDB {
  public:
    enum Table { kInventoryTable = 1, kUnitOfMeasure = 2, kCommodityCode = 3 };
    // Open results.
    enum { kOpened = 0, kNotOpen = -1, kNoRecordset = -2, kTablesMissing = -3 };

    CPurchaseDB();
    ~CPurchaseDB();
    CPurchaseDB(const CPurchaseDB&) = delete;
    CPurchaseDB& operator=(const CPurchaseDB&) = delete;

    // Opens the database at path; a file that does not exist (or is empty)
    // is created with the three tables. A file that is no database, or
    // lacks a table, is left as it is and reported: kNotOpen or
    // kTablesMissing, the reason in LastError().
    int OpenPurchaseDB(const QString& path);
    bool IsOpen() const { return m_bOpen; }
    QString LastError() const { return m_strError; }
    QString Path() const { return m_strPath; }

    // The number of records of the table; -1 when the database is not open.
    int CountRecords(int table);
    // 1 and the record text of that record number, or 0.
    int GetRecordText(int recordNumber, QString& out, int table);
    // The first record (in key order) whose key equals key; for the
    // inventory by 1 searches the product code, any other value the
    // description. out is written only when one is found.
    int FindRecord(const QString& key, QString& out, int table, int by);
    int AddRecord(const QString& recordText, int table);
    int ModifyRecord(int recordNumber, const QString& recordText, int table);
    int DeleteRecord(int recordNumber, int table);

    // The rowid of a record number (0 when there is none), and the
    // operations on the record of a rowid.
    qint64 RowIdOf(int recordNumber, int table);
    int GetRecordTextById(qint64 rowId, QString& out, int table);
    int ModifyRecordById(qint64 rowId, const QString& recordText, int table);
    int DeleteRecordById(qint64 rowId, int table);

    // The declared size of the CommodityCode column (0 when unknown).
    int CommodityCodeSize();

    // The column values of a record text: split at line feeds, empty lines
    // skipped, missing columns empty.
    static QStringList SetFieldsFromText(const QString& recordText, int columns);
    // The record text of column values.
    static QString RecordText(const QStringList& values);
    // The number of columns of a table.
    static int ColumnCount(int table);

  private:
    static int TableIndex(int table);
    bool LoadOrder(int index);
    bool ReadRecord(int index, qint64 rowId, QString& out);
    bool CreateTables();
    bool HasTables();

    QString m_strConnection;
    QString m_strPath;
    QString m_strError;
    bool m_bOpen = false;
    // The rowids of each table in key order (index 0 inventory, 1 units,
    // 2 commodity codes), and whether they are read.
    std::vector<qint64> m_rows[3];
    bool m_bLoaded[3] = {false, false, false};
};

}  // namespace nvx
