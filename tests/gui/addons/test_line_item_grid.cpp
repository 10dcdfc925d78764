// The line-item grids over an inventory in a purchase.db of a temporary
// directory and a line-item list of sixteen columns: line totals, the
// checks of quantity and discount, the rows handed to the list and read
// back, the row button, and the dialogs' OK.
#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "addons/line_item_grid.h"
#include "addons/purchase_db.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

struct LineItemGridRow {
    const char* product;
    const char* quantity;
    const char* discount;
    const char* vat;  // Visa only
};

struct LineItemTotalCase {
    bool visa;
    const char* cost;  // the inventory's unit cost
    LineItemGridRow row;
    const char* lineTotal;
};

struct LineItemCheckCase {
    bool visa;
    int masterCardItems;
    int col;  // the quantity or discount column of the grid
    const char* typed;
    int message;        // 0: accepted
    const char* shown;  // the cell afterwards
    int ignoreNextOk;
};

}  // namespace

class LineItemGridTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;
    QTemporaryDir dir;
    CPurchaseDB db;
    QTreeWidget list;
    QStringList shown;
    MessageBoxHandler oldHandler;
    int answer = BoxOk;

    LineItemGridContext Context(int masterCard = 0) {
        LineItemGridContext c;
        c.db = &db;
        c.list = &list;
        c.masterCardItems = masterCard;
        c.lineItemsBefore = list.topLevelItemCount();
        c.vatRateChoices = QStringLiteral("0.00\n10.00\n17.50\n");
        return c;
    }
    // A grid as its dialog sets it up.
    std::unique_ptr<CLineItemGridWnd> Grid(bool visa, int masterCard = 0) {
        std::unique_ptr<CLineItemGridWnd> g;
        if (visa)
            g = std::make_unique<CVisaGridWnd>(Context(masterCard), nullptr);
        else
            g = std::make_unique<CMCGridWnd>(Context(1), nullptr);
        g->resize(800, 300);
        g->InitGrid();
        return g;
    }
    static void Pick(CLineItemGridWnd& g, int row, int col, const QString& text) {
        auto* combo = qobject_cast<QComboBox*>(g.CellWidget(row, col));
        QVERIFY(combo);
        const int at = combo->findText(text);
        QVERIFY2(at >= 0, qPrintable(text));
        combo->setCurrentIndex(at);
        emit combo->activated(at);
    }
    // A typed cell as the clerk leaves it: the value in the cell, its check.
    static void Type(CLineItemGridWnd& g, int row, int col, const QString& text) {
        g.item(row - 1, col - 1)->setText(text);
    }
    void Fill(CLineItemGridWnd& g, int row, const LineItemGridRow& r) {
        const auto& l = g.GetLayout();
        Pick(g, row, 2, QLatin1String(r.product));
        Type(g, row, l.quantity, QLatin1String(r.quantity));
        Type(g, row, l.discount, QLatin1String(r.discount));
        if (l.vat && r.vat) Pick(g, row, l.vat, QLatin1String(r.vat));
    }
    void SetCost(const char* cost) {
        QVERIFY(
            db.ModifyRecord(1, QStringLiteral("P1\nWidget\nBox\nUOM\n%1\nG\n4011").arg(cost), 1));
    }

  private slots:
    void initTestCase() {
        QVERIFY(bundle.ok);
        QCOMPARE(db.OpenPurchaseDB(dir.filePath("purchase.db")), 0);
        QVERIFY(db.AddRecord(QStringLiteral("P1\nWidget\nBox\nUOM\n10.0000\nG\n4011"), 1));
        QVERIFY(db.AddRecord(QStringLiteral("P2\nGadget\nBag\nUOM\n4.0000\nS"), 1));
        list.setColumnCount(16);
        oldHandler = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            return answer;
        });
    }
    void cleanupTestCase() { SetMessageBoxHandler(oldHandler); }
    void init() {
        shown.clear();
        list.clear();
        answer = BoxOk;
        CVisaGridDialog::s_bIgnoreNextOk = 0;
        CMCGridDialog::s_bIgnoreNextOk = 0;
    }

    // A product picked by code or description fills the row from the
    // inventory; an empty commodity code gives an empty cell.
    void productFillsTheRow() {
        SetCost("10.0000");
        auto g = Grid(true);
        QCOMPARE(g->columnCount(), 11);
        QVERIFY(g->isColumnHidden(5));
        Pick(*g, 1, 1, "Gadget");
        QCOMPARE(g->CellValue(1, 2), QStringLiteral("P2"));
        QCOMPARE(g->CellValue(1, 4), QStringLiteral("Bag"));
        QCOMPARE(g->CellValue(1, 5), QStringLiteral("4.0000"));
        QCOMPARE(g->CellValue(1, 6), QStringLiteral("S"));
        QCOMPARE(g->CellValue(1, 8), QString());
        QCOMPARE(g->CellValue(1, 10), QStringLiteral("4.00"));
        Pick(*g, 1, 2, "P1");
        QCOMPARE(g->CellValue(1, 1), QStringLiteral("Widget"));
        QCOMPARE(g->CellValue(1, 8), QStringLiteral("4011"));
        QCOMPARE(g->CellValue(1, 7), QStringLiteral("0.00"));
    }

    // Line totals: cost x quantity - discount x quantity, and for Visa the
    // VAT on the amount before the discount.
    void lineTotals() {
        const LineItemTotalCase cases[] = {
            {true, "10.0000", {"P1", "2", "1.00", "10.00"}, "20.00"},
            {false, "10.0000", {"P1", "2", "1.00", nullptr}, "18.00"},
            // A discount equal to the unit cost: nothing but the VAT.
            {true, "10.0000", {"P1", "1", "10.00", "10.00"}, "1.00"},
            {true, "2.5000", {"P1", "3.0", "0.00", "17.50"}, "8.81"},
        };
        for (const LineItemTotalCase& c : cases) {
            SetCost(c.cost);
            auto g = Grid(c.visa);
            Fill(*g, 1, c.row);
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
            QCOMPARE(g->CellValue(1, g->GetLayout().lineTotal), QLatin1String(c.lineTotal));
        }
    }

    // The checks of a quantity and a discount when the clerk leaves them.
    void cellChecks() {
        const LineItemCheckCase cases[] = {
            {true, 0, 3, "0", 11488, "1", 0},
            {true, 0, 3, "1000001", 11488, "1", 0},
            {true, 0, 3, "1000000", 0, "1000000", 0},
            {true, 0, 3, "-1", 11488, "-1", 0},
            {true, 1, 3, "-1", 14722, "-1", 0},
            {true, 0, 3, "2.5", 0, "2.5", 0},
            {true, 0, 3, "2.12345", 11488, "2.12345", 0},
            // A fraction for a MasterCard card: refused, and the next OK
            // press is not taken.
            {true, 1, 3, "2.5", 14722, "2.5", 1},
            {false, 1, 3, "2.5", 14722, "2.5", 1},
            {true, 0, 3, " ", 11490, "", 0},
            {true, 0, 9, "10.01", 14735, "10.01", 0},
            {true, 0, 9, "1.234", 11489, "1.234", 0},
            {true, 0, 9, "10.00", 0, "10.00", 0},
            {false, 1, 7, "10.01", 14735, "10.01", 0},
        };
        for (const LineItemCheckCase& c : cases) {
            init();
            SetCost("10.0000");
            auto g = Grid(c.visa, c.masterCardItems);
            Pick(*g, 1, 2, "P1");
            const QString before = g->CellValue(1, g->GetLayout().lineTotal);
            Type(*g, 1, c.col, QLatin1String(c.typed));
            const QString what = QStringLiteral("%1 %2").arg(c.visa ? "Visa" : "MC", c.typed);
            QCOMPARE(shown, c.message ? QStringList{ResString(c.message)} : QStringList());
            QVERIFY2(g->CellValue(1, c.col) == QLatin1String(c.shown), qPrintable(what));
            const int flag =
                c.visa ? CVisaGridDialog::s_bIgnoreNextOk : CMCGridDialog::s_bIgnoreNextOk;
            QVERIFY2(flag == c.ignoreNextOk, qPrintable(what));
            // A refused discount leaves the line total as it was.
            if (c.message && c.col != 3)
                QCOMPARE(g->CellValue(1, g->GetLayout().lineTotal), before);
        }
    }

    // Two Visa rows into the list: per-unit cost, extended discount, line
    // total, row total with its VAT; read back per unit.
    void visaRowsIntoTheListAndBack() {
        SetCost("10.0000");
        auto g = Grid(true);
        Fill(*g, 1, {"P1", "2", "1.00", "10.00"});
        g->AddRow();
        Fill(*g, 2, {"P2", "4", "0.25", "0.00"});
        QVERIFY(g->TransferToView());
        QCOMPARE(list.topLevelItemCount(), 2);
        const QStringList first = {"Widget", "P1",   "2",    "Box",   "10.0000", "G",
                                   "10.00",  "4011", "2.00", "20.00", "22.00",   "2.00"};
        const QStringList second = {"Gadget", "P2", "4",    "Bag",   "4.0000", "S",
                                    "0.00",   "",   "1.00", "15.00", "15.00",  "0.00"};
        for (int c = 0; c < 12; ++c) {
            QCOMPARE(list.topLevelItem(0)->text(c), first.at(c));
            QCOMPARE(list.topLevelItem(1)->text(c), second.at(c));
        }
        auto again = Grid(true);
        QCOMPARE(again->RowCount(), 2);
        QCOMPARE(again->CellValue(2, 9), QStringLiteral("0.25"));
        QCOMPARE(again->CellValue(1, 7), QStringLiteral("10.00"));
        QCOMPARE(again->CellValue(1, 1), QStringLiteral("Widget"));
    }

    // A MasterCard row: extended cost and discount in the list; read back,
    // the cost per unit has four decimals.
    void masterCardRowIntoTheListAndBack() {
        SetCost("1.2345");
        auto g = Grid(false);
        QCOMPARE(g->columnCount(), 9);
        Fill(*g, 1, {"P1", "3", "0.10", nullptr});
        QVERIFY(g->TransferToView());
        const QTreeWidgetItem* row = list.topLevelItem(0);
        QCOMPARE(row->text(4), QStringLiteral("3.70"));
        QCOMPARE(row->text(5), QStringLiteral("Debit"));
        QCOMPARE(row->text(6), QStringLiteral("0.30"));
        QCOMPARE(row->text(9), QStringLiteral("3.40"));
        QCOMPARE(row->text(10), QStringLiteral("3.40"));
        QCOMPARE(row->text(11), QString());
        auto again = Grid(false);
        QCOMPARE(again->CellValue(1, 5), QStringLiteral("1.2333"));
        QCOMPARE(again->CellValue(1, 7), QStringLiteral("0.10"));
    }

    // The row button: the only row becomes a fresh one; the last of three
    // goes and the others keep their values.
    void rowButton() {
        SetCost("10.0000");
        auto g = Grid(true);
        Pick(*g, 1, 2, "P1");
        g->OnRowButtonClicked(1);
        QCOMPARE(g->RowCount(), 1);
        QCOMPARE(g->CellValue(1, 2), QString());
        QCOMPARE(g->CellValue(1, 3), QStringLiteral("1"));
        for (int r = 1; r <= 3; ++r) {
            if (r > 1) g->AddRow();
            Pick(*g, r, 2, r == 2 ? "P2" : "P1");
            Type(*g, r, 3, QString::number(r));
        }
        g->OnRowButtonClicked(3);
        QCOMPARE(g->RowCount(), 2);
        QCOMPARE(g->CellValue(1, 3), QStringLiteral("1"));
        QCOMPARE(g->CellValue(2, 2), QStringLiteral("P2"));
        QCOMPARE(g->CellValue(2, 3), QStringLiteral("2"));
    }

    // The dialog's OK: one empty row leaves the list empty (also when it
    // held rows); an untouched second row names row 2, column 1 and keeps
    // the dialog open with the list emptied; Clear all answered Cancel
    // changes nothing.
    void dialogOk() {
        auto* old = new QTreeWidgetItem(&list);
        old->setText(0, QStringLiteral("kept before"));
        struct {
            bool secondRow;
            int result;
            QStringList messages;
        } cases[] = {
            {false, NXDialog::IDOK, {}},
            {true, -1, {QStringLiteral("Please fill in row 2, column 1.")}},
        };
        for (auto& c : cases) {
            shown.clear();
            int result = -1;
            testsupport::ModalCloser closer([&](QWidget* w) {
                auto* dlg = qobject_cast<CVisaGridDialog*>(w);
                if (!dlg) return;
                CLineItemGridWnd* g = dlg->GetGrid();
                if (c.secondRow) {
                    Pick(*g, 1, 2, "P1");
                    QTest::mouseClick(dlg->GetDlgItem(6873), Qt::LeftButton);
                    QCOMPARE(g->RowCount(), 2);
                    answer = BoxCancel;
                    QTest::mouseClick(dlg->GetDlgItem(6871), Qt::LeftButton);
                    QCOMPARE(g->RowCount(), 2);
                    answer = BoxOk;
                }
                QTest::mouseClick(dlg->GetDlgItem(10029), Qt::LeftButton);
                if (dlg->isVisible()) {
                    QCOMPARE(g->currentRow(), 1);
                    QCOMPARE(g->currentColumn(), 0);
                    dlg->done(-1);
                }
            });
            // The grid starts with one empty row, whatever the list held.
            LineItemGridContext context = Context();
            context.lineItemsBefore = 0;
            CVisaGridDialog dlg(nullptr, context);
            result = dlg.DoModal();
            QCOMPARE(result, c.result);
            QCOMPARE(list.topLevelItemCount(), 0);
            QCOMPARE(shown.filter(QStringLiteral("row")), c.messages);
        }
    }
};

NVX_QTEST(LineItemGridTest);

#include "test_line_item_grid.moc"
