// The line-item setup pages over a purchase.db of a temporary directory:
// the commodity list leaves out a record without a code and still changes
// and deletes the record it shows; saves of listed keys change them; a key
// that is not listed is not deleted; the inventory takes a new product code
// for an item found by its description; the VAT rate page keeps its rates
// sorted, its first rate, and stores the table in the profile.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "addons/line_item_setup.h"
#include "addons/purchase_db.h"
#include "app/message_box.h"
#include "app/profile.h"
#include "app/resources.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

QStringList LineItemSetupSqlite(const QString& path, const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {path, sql});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {QStringLiteral("<sqlite3 failed>")};
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

QStringList LineItemSetupItems(QComboBox* c) {
    QStringList items;
    for (int i = 0; c && i < c->count(); ++i) items.append(c->itemText(i));
    return items;
}

QStringList LineItemRates(QListWidget* l) {
    QStringList items;
    for (int i = 0; l && i < l->count(); ++i) items.append(l->item(i)->text());
    return items;
}

struct LineItemRateStep {
    const char* typed;  // the rate typed and added; null: delete the selection
    int select;         // the line selected before a delete
    const char* lines;  // the list afterwards, joined by blanks
    int message;
};

}  // namespace

class LineItemSetupTest : public QObject {
    Q_OBJECT
    testsupport::FreshUserDirs dirs;
    testsupport::BundleRegistered bundle;
    QTemporaryDir dir;
    QStringList shown;
    MessageBoxHandler oldHandler;

    template <typename Page>
    std::unique_ptr<Page> Open(CPurchaseDB& db, int* changed = nullptr,
                               QStringList* rates = nullptr) {
        LineItemSetupContext c;
        c.db = &db;
        c.lookupTablesChanged = changed;
        c.vatRates = rates;
        auto page = std::make_unique<Page>(c);
        if (!page->BuildControls()) return nullptr;
        page->OnInitDialog();
        return page;
    }
    static void Type(QWidget* w, const QString& text) {
        if (auto* c = qobject_cast<QComboBox*>(w)) w = c->lineEdit();
        auto* e = qobject_cast<QLineEdit*>(w);
        QVERIFY(e);
        e->clear();
        QTest::keyClicks(e, text);
    }
    static void Click(QWidget* w) {
        QVERIFY(w);
        QTest::mouseClick(w, Qt::LeftButton);
    }

  private slots:
    void initTestCase() {
        QVERIFY(dirs.ok && bundle.ok);
        SetRegistryKey(QStringLiteral("NorvalexTests"));
        oldHandler = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            return int(BoxOk);
        });
    }
    void cleanupTestCase() { SetMessageBoxHandler(oldHandler); }
    void init() { shown.clear(); }

    // A damaged purchase.db: the sheet says which file and why before it
    // opens, and the file stays as it was.
    void damagedDatabaseReported() {
        const QString path = dir.filePath("damaged.db");
        const QByteArray garbage(2048, 'z');
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(garbage);
        }
        CPurchaseDB db;
        QCOMPARE(db.OpenPurchaseDB(path), int(CPurchaseDB::kNotOpen));
        QStringList table{"0.00"};
        LineItemSetupContext c;
        c.db = &db;
        c.vatRates = &table;
        QStringList opened;
        {
            testsupport::ModalCloser closer([&](QWidget* w) {
                opened.append(QString::fromLatin1(w->metaObject()->className()));
                if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            });
            RunLineItemSetupSheet(nullptr, c, false);
        }
        QCOMPARE(opened, QStringList{"nvx::NXPropertySheet"});
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.at(0).contains(path) && shown.at(0).contains(db.LastError()),
                 qPrintable(shown.at(0)));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), garbage);
    }

    // A commodity without a code (another program's record) is not listed;
    // the entries after it still delete and change their own records.
    void commodityListKeepsItsRecords() {
        const QString path = dir.filePath("commodities.db");
        CPurchaseDB db;
        QCOMPARE(db.OpenPurchaseDB(path), 0);
        for (const char* r : {"1000\nFirst", "2000\nSecond", "3000\nThird"})
            QVERIFY(db.AddRecord(QString::fromLatin1(r), 3));
        QCOMPARE(LineItemSetupSqlite(path, "INSERT INTO CommodityCode VALUES ('', 'No code'); SELECT 1"),
                 QStringList{"1"});
        int changed = 0;
        auto page = Open<CCommodityCode>(db, &changed);
        QVERIFY(page);
        auto* codes = qobject_cast<QComboBox*>(page->GetDlgItem(CCommodityCode::IDC_CODE));
        QCOMPARE(LineItemSetupItems(codes), (QStringList{"1000", "2000", "3000"}));

        Type(codes, "2000");
        Click(page->GetDlgItem(CCommodityCode::IDC_DELETE));
        QCOMPARE(LineItemSetupItems(codes), (QStringList{"1000", "3000"}));
        QCOMPARE(changed, 1);
        // A listed code changes its own description; a new one is added in
        // code order.
        Type(codes, "3000");
        Type(page->GetDlgItem(CCommodityCode::IDC_DESCRIPTION), "Third, changed");
        Click(page->GetDlgItem(CCommodityCode::IDC_SAVE));
        Type(codes, "2500");
        Type(page->GetDlgItem(CCommodityCode::IDC_DESCRIPTION), "Between");
        Click(page->GetDlgItem(CCommodityCode::IDC_SAVE));
        QCOMPARE(LineItemSetupItems(codes), (QStringList{"1000", "2500", "3000"}));
        // A code typed but not listed is not deleted.
        Type(codes, "9999");
        Click(page->GetDlgItem(CCommodityCode::IDC_DELETE));
        QCOMPARE(shown, QStringList{"Record Not Found !"});
        QCOMPARE(LineItemSetupSqlite(path,
                                "SELECT CommodityCode, NameofCommodityCode FROM CommodityCode "
                                "ORDER BY rowid"),
                 (QStringList{"1000|First", "3000|Third, changed", "|No code", "2500|Between"}));
    }

    // Units: a listed name changes its codes; a second unit with a code in
    // use is refused with its message; codes of letters and digits only.
    void unitsSaveAndRefuse() {
        CPurchaseDB db;
        QCOMPARE(db.OpenPurchaseDB(dir.filePath("units.db")), 0);
        auto page = Open<CUnitOfMeasure>(db);
        QVERIFY(page);
        auto* names = qobject_cast<QComboBox*>(page->GetDlgItem(CUnitOfMeasure::IDC_NAME));
        const struct {
            const char* name;
            const char* alpha;
            const char* numeric;
            const char* message;
        } steps[] = {
            {"Box", "BX", "004", nullptr},
            {"Dozen", "bx", "012", "Alpha or Numeric code already exists"},
            {"Dozen", "DZ", "1A", "Please enter digits only."},
            {"Dozen", "D2", "012", "Please enter letters only."},
            {"Dozen", "DZ", "012", nullptr},
            {"box", "BO", "044", nullptr},
        };
        for (const auto& s : steps) {
            shown.clear();
            Type(names, QLatin1String(s.name));
            Type(page->GetDlgItem(CUnitOfMeasure::IDC_ALPHA), QLatin1String(s.alpha));
            Type(page->GetDlgItem(CUnitOfMeasure::IDC_NUMERIC), QLatin1String(s.numeric));
            Click(page->GetDlgItem(CUnitOfMeasure::IDC_SAVE));
            QCOMPARE(shown, s.message ? QStringList{QLatin1String(s.message)} : QStringList());
        }
        // The listed name, typed in another case, was changed as typed.
        QCOMPARE(LineItemSetupItems(names), (QStringList{"box", "Dozen"}));
        QCOMPARE(LineItemSetupSqlite(db.Path(), "SELECT * FROM UnitOfMeasure ORDER BY rowid"),
                 (QStringList{"box|BO|044", "Dozen|DZ|012"}));
    }

    // An item found by its description takes the new product code; delete
    // goes by the product code.
    void inventoryByDescription() {
        CPurchaseDB db;
        QCOMPARE(db.OpenPurchaseDB(dir.filePath("inventory.db")), 0);
        QVERIFY(db.AddRecord(QStringLiteral("Box\nBX\n004"), 2));
        QVERIFY(db.AddRecord(QStringLiteral("4011\nNails"), 3));
        QVERIFY(db.AddRecord(QStringLiteral("OLD1\nWidget\nBox\nUOM\n1.0000\nG\n4011"), 1));
        auto page = Open<CVisaInventory>(db);
        QVERIFY(page);
        auto* commodities =
            qobject_cast<QComboBox*>(page->GetDlgItem(CVisaInventory::IDC_COMMODITY));
        QCOMPARE(LineItemSetupItems(commodities), QStringList{"4011 Nails"});
        Type(page->GetDlgItem(CVisaInventory::IDC_PRODUCT), "NEW1");
        Type(page->GetDlgItem(CVisaInventory::IDC_DESCRIPTION), "Widget");
        Type(page->GetDlgItem(CVisaInventory::IDC_UNIT), "Box");
        Type(page->GetDlgItem(CVisaInventory::IDC_UNITCOST), "2.12346");
        commodities->setCurrentIndex(0);
        Click(page->GetDlgItem(CVisaInventory::IDC_SAVE));
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        QCOMPARE(LineItemSetupSqlite(db.Path(), "SELECT * FROM InventoryTable"),
                 QStringList{"NEW1|Widget|Box|UOM|2.1235|G|4011"});
        // A unit cost of 0 is refused.
        Type(page->GetDlgItem(CVisaInventory::IDC_UNITCOST), "0");
        Click(page->GetDlgItem(CVisaInventory::IDC_SAVE));
        QCOMPARE(shown, QStringList{"The unit cost cannot be zero."});
        Type(page->GetDlgItem(CVisaInventory::IDC_PRODUCT), "NEW1");
        Click(page->GetDlgItem(CVisaInventory::IDC_DELETE));
        QCOMPARE(LineItemSetupSqlite(db.Path(), "SELECT count(*) FROM InventoryTable"),
                 QStringList{"0"});
    }

    // The VAT rates: sorted in, a rate already there refused, the first
    // kept, the last deleted selects the new last; the arrows step whole
    // rates within 0 and 150; OK stores the table.
    void vatRates() {
        QStringList table{"0.00", "5.00", "10.00"};
        int saved = 0;
        LineItemSetupContext c;
        c.vatRates = &table;
        c.vatRatesSaved = [&saved] { ++saved; };
        CVATRateTableDlg page(c);
        QVERIFY(page.BuildControls());
        page.OnInitDialog();
        QListWidget* list = page.List();
        QWidget* edit = page.GetDlgItem(CVATRateTableDlg::IDC_RATE);
        const LineItemRateStep steps[] = {
            {"7.5", -1, "0.00 5.00 7.50 10.00", 0},
            {"5", -1, "0.00 5.00 7.50 10.00", 14654},
            {nullptr, 0, "0.00 5.00 7.50 10.00", 0},
            {nullptr, 3, "0.00 5.00 7.50", 0},
        };
        for (const LineItemRateStep& s : steps) {
            shown.clear();
            if (s.typed) {
                Type(edit, QLatin1String(s.typed));
                Click(page.GetDlgItem(CVATRateTableDlg::IDC_ADD));
            } else {
                list->setCurrentRow(s.select);
                page.OnDelete();
            }
            QCOMPARE(LineItemRates(list).join(' '), QLatin1String(s.lines));
            QCOMPARE(shown, s.message ? QStringList{ResString(s.message)} : QStringList());
        }
        QCOMPARE(list->currentRow(), 2);
        Type(edit, "7.50");
        page.OnDeltaPos(1);
        QCOMPARE(qobject_cast<QLineEdit*>(edit)->text(), QStringLiteral("8"));
        Type(edit, "0");
        page.OnDeltaPos(-1);
        QCOMPARE(qobject_cast<QLineEdit*>(edit)->text(), QStringLiteral("0"));
        page.OnOK();
        QCOMPARE(table, (QStringList{"0.00", "5.00", "7.50"}));
        QCOMPARE(saved, 1);
        QStringList stored;
        QCOMPARE(ReadProfileList(11653, 11654, 11655, stored), 3);
        QCOMPARE(stored, table);
        // An emptied list is stored as the one rate 0.00.
        list->clear();
        page.OnOK();
        QCOMPARE(table, QStringList{"0.00"});
    }
};

NVX_QTEST(LineItemSetupTest);

#include "test_line_item_setup.moc"
