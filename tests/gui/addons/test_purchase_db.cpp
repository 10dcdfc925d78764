// The line-item database on a file of a temporary directory: made with its
// three tables on first use and read back by the sqlite3 program; records
// addressed by their place in key order; keys with apostrophes stored and
// found as typed; a damaged file reported and left as it was.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "addons/purchase_db.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// The rows of a table as the sqlite3 program prints them ("a|b" a row), in
// rowid order.
QStringList LineItemSqlite(const QString& path, const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {path, sql});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {QStringLiteral("<sqlite3 failed>")};
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

struct LineItemRecordCase {
    const char* typed;
    int table;
    const char* stored;  // the record text read back
};

}  // namespace

class PurchaseDbTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }

  private slots:
    void createdOnFirstUseWithItsTables() {
        const QString path = Path(QStringLiteral("first.db"));
        {
            CPurchaseDB db;
            QCOMPARE(db.OpenPurchaseDB(path), int(CPurchaseDB::kOpened));
            for (int table = 1; table <= 3; ++table) QCOMPARE(db.CountRecords(table), 0);
            QString out = QStringLiteral("kept");
            QCOMPARE(db.GetRecordText(1, out, 2), 0);
            QCOMPARE(db.FindRecord(QStringLiteral("Box"), out, 2, 1), 0);
            QCOMPARE(db.CommodityCodeSize(), 12);
        }
        QCOMPARE(LineItemSqlite(path, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
                 (QStringList{"CommodityCode", "InventoryTable", "UnitOfMeasure"}));
    }

    // Record texts in and out: empty lines do not count, missing columns
    // are stored empty, quotes are kept.
    void recordTexts() {
        const LineItemRecordCase cases[] = {
            {"Box\nBX\n004", 2, "Box\nBX\n004"},
            {"Bag\n\nBG\n005", 2, "Bag\nBG\n005"},
            {"Dozen\nDZ", 2, "Dozen\nDZ"},
            {"4011\nO'Brien's \"best\" nails", 3, "4011\nO'Brien's \"best\" nails"},
            {"P'1\nWidget's\nBox\nUOM\n2.5000\nG\n4011", 1,
             "P'1\nWidget's\nBox\nUOM\n2.5000\nG\n4011"},
        };
        CPurchaseDB db;
        QCOMPARE(db.OpenPurchaseDB(Path(QStringLiteral("texts.db"))), 0);
        for (const LineItemRecordCase& c : cases) {
            QVERIFY2(db.AddRecord(QString::fromUtf8(c.typed), c.table) == 1,
                     qPrintable(db.LastError()));
            const QString key = QString::fromUtf8(c.typed).section('\n', 0, 0);
            QString out;
            QCOMPARE(db.FindRecord(key, out, c.table, 1), 1);
            QCOMPARE(out, QString::fromUtf8(c.stored));
        }
        QString out;
        QCOMPARE(db.FindRecord(QStringLiteral("Widget's"), out, 1, 0), 1);
        QVERIFY(out.startsWith(QLatin1String("P'1\n")));
        QCOMPARE(LineItemSqlite(db.Path(), "SELECT NameofCommodityCode FROM CommodityCode"),
                 QStringList{"O'Brien's \"best\" nails"});
    }

    // A second unit with the same alpha or numeric code, or a second
    // commodity with the same code, is refused and nothing is stored.
    void duplicateCodesRefused() {
        CPurchaseDB db;
        QCOMPARE(db.OpenPurchaseDB(Path(QStringLiteral("dup.db"))), 0);
        QCOMPARE(db.AddRecord(QStringLiteral("Box\nBX\n004"), 2), 1);
        QCOMPARE(db.AddRecord(QStringLiteral("Crate\nbx\n006"), 2), 0);
        QCOMPARE(db.AddRecord(QStringLiteral("Crate\nCR\n004"), 2), 0);
        QCOMPARE(db.AddRecord(QStringLiteral("4011\nNails"), 3), 1);
        QCOMPARE(db.AddRecord(QStringLiteral("4011\nScrews"), 3), 0);
        QCOMPARE(db.CountRecords(2), 1);
        QCOMPARE(db.CountRecords(3), 1);
    }

    // Records are numbered in key order; deleting the second of three
    // leaves the others with their values and rowids, the third now second.
    void deleteKeepsTheOthers() {
        CPurchaseDB db;
        QCOMPARE(db.OpenPurchaseDB(Path(QStringLiteral("del.db"))), 0);
        for (const char* r : {"5000\nThird", "1000\nFirst", "3000\nSecond"})
            QCOMPARE(db.AddRecord(QString::fromLatin1(r), 3), 1);
        QCOMPARE(db.CountRecords(3), 3);
        QString text;
        QCOMPARE(db.GetRecordText(1, text, 3), 1);
        QCOMPARE(text, QStringLiteral("1000\nFirst"));
        const qint64 first = db.RowIdOf(1, 3), third = db.RowIdOf(3, 3);
        QCOMPARE(db.DeleteRecord(2, 3), 1);
        QCOMPARE(db.CountRecords(3), 2);
        QCOMPARE(db.RowIdOf(1, 3), first);
        QCOMPARE(db.RowIdOf(2, 3), third);
        QCOMPARE(db.GetRecordText(2, text, 3), 1);
        QCOMPARE(text, QStringLiteral("5000\nThird"));
        QCOMPARE(LineItemSqlite(db.Path(),
                           "SELECT rowid, CommodityCode, NameofCommodityCode FROM "
                           "CommodityCode ORDER BY rowid"),
                 (QStringList{"1|5000|Third", "2|1000|First"}));
        // Changed by rowid: the record itself, never its neighbour.
        QCOMPARE(db.ModifyRecordById(third, QStringLiteral("5000\nThird, changed"), 3), 1);
        QCOMPARE(db.GetRecordTextById(first, text, 3), 1);
        QCOMPARE(text, QStringLiteral("1000\nFirst"));
        QCOMPARE(db.DeleteRecord(3, 3), 0);
        QCOMPARE(db.DeleteRecordById(999, 3), 0);
    }

    // A file that is no database, or a database without the tables, is
    // reported and left byte for byte as it was.
    void damagedFileReportedNotReplaced() {
        struct {
            const char* name;
            QByteArray content;
            int result;
        } cases[] = {
            {"garbage.db", QByteArray(4096, 'x'), CPurchaseDB::kNotOpen},
        };
        for (auto& c : cases) {
            const QString path = Path(QString::fromLatin1(c.name));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(c.content);
            f.close();
            CPurchaseDB db;
            QCOMPARE(db.OpenPurchaseDB(path), c.result);
            QVERIFY(!db.IsOpen());
            QVERIFY(!db.LastError().isEmpty());
            QCOMPARE(db.CountRecords(1), -1);
            QCOMPARE(db.AddRecord(QStringLiteral("a\nb"), 3), 0);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), c.content);
        }
        const QString other = Path(QStringLiteral("other.db"));
        QCOMPARE(LineItemSqlite(other, "CREATE TABLE Something (x); SELECT 1"), QStringList{"1"});
        CPurchaseDB db;
        QCOMPARE(db.OpenPurchaseDB(other), int(CPurchaseDB::kTablesMissing));
        QVERIFY(db.LastError().contains(QLatin1String("InventoryTable")));
        QCOMPARE(LineItemSqlite(other, "SELECT name FROM sqlite_master"), QStringList{"Something"});
    }
};

NVX_QTEST(PurchaseDbTest);

#include "test_purchase_db.moc"
