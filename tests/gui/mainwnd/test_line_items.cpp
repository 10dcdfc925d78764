// Line items of a purchase-card sale on the started program: a fresh
// demonstration copy whose engine a real "I1" started; the engine takes the
// Visa line item "P0" and answers each row.
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTreeWidgetItem>
#include <QTest>

#include "app/message_box.h"
#include "app/resources.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/gui_test_support.h"
#include "support/layout_check.h"
#include "support/qtest_main.h"

using namespace nvx;
using testsupport::EngineRequests;

namespace {

// A commercial Visa number the program knows without the engine's ranges.
constexpr char kCommercialVisa[] = "022009001777787";
// A Visa purchase card of the demonstration's card ranges.
constexpr char kPurchaseVisa[] = "4485000000000006";
// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kLineItemsTestWallSeconds = 1781524800;

struct Row {
    const char* description;
    const char* product;
    const char* quantity;
    const char* unit;
    const char* cost;
    const char* vat;
    const char* discount;
};

}  // namespace

class LineItemsTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kLineItemsTestWallSeconds};
    testsupport::StartedProgram program;
    MessageBoxHandler oldHandler;
    QStringList shown;

    CNVXgui32View* View() { return program.view; }

    // The list as the line-item grids leave it: emptied by Clear, then the
    // clerk's rows, which belong to the sale page and the purchase card
    // keyed there.
    void FillRows(std::initializer_list<Row> rows) {
        ClearPage();
        View()->SetupLineItemColumns('v', 'v');
        for (const Row& r : rows) {
            auto* item = new QTreeWidgetItem(View()->m_listLineItems);
            item->setText(0, r.description);
            item->setText(1, r.product);
            item->setText(2, r.quantity);
            item->setText(3, r.unit);
            item->setText(4, r.cost);
            item->setText(6, r.vat);
            item->setText(8, r.discount);
        }
        View()->TakeLineItemsFor(
            qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog()),
            QLatin1String(kPurchaseVisa));
    }
    QString SaleRequest() const {
        return QStringLiteral("\"C1\",\"%1\",\"3012\",\"10.00\",\"\",\"\"\n")
            .arg(QLatin1String(kCommercialVisa));
    }
    QWidget* Control(const QString& tag) {
        auto* page = qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
        if (!page) return nullptr;
        for (auto& f : page->Transaction()->fields)
            if (f && f->tag == tag && f->controlWindow) return f->controlWindow;
        return nullptr;
    }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(Control(tag), tag, text);
    }
    void ClearPage() {
        View()->OnCommand(CNVXgui32View::IDC_CLEAR, 0);
        QTRY_VERIFY(View()->m_btnSend->isEnabled());
        shown.clear();
    }
    // Keys a Visa purchase-card sale on the sale page over the rows the
    // list holds and sends it; the engine's answer must be as expected.
    void SellWithRows(const QString& amount, bool approved = true) {
        shown.clear();
        Type("ACT", QLatin1String(kPurchaseVisa));
        Type("EXP", QStringLiteral("12/30"));
        Type("AMT", amount);
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        const QString answer = View()->m_strLastAnswer;
        QVERIFY2(answer.startsWith('Y') == approved, qPrintable(answer));
    }
    QStringList SentLineItems(int before) {
        QStringList items;
        for (const QString& l : EngineRequests(program.Log()).mid(before))
            if (l.startsWith(QLatin1String("\"P0\""))) items.append(l);
        return items;
    }

  private slots:
    void initTestCase() {
        // The training pause runs on this clock, so no test waits for it.
        platform::SetClock(&clock);
        QVERIFY(program.Start());
        QVERIFY(View()->m_listLineItems);
        QVERIFY(View()->m_pForms[CNVXgui32View::kCredit]);
        oldHandler = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            return r.buttons == BoxButtons::YesNo ? int(BoxNo) : int(BoxOk);
        });
        // Receipts are not what these tests look at.
        View()->m_nReceiptCopies = 0;
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        QTRY_COMPARE(View()->m_tabCredit->GetCurSel(), 0);
        QTRY_VERIFY(Control("ACT"));
    }
    void cleanupTestCase() {
        SetMessageBoxHandler(oldHandler);
        platform::SetClock(nullptr);
    }

    // The list's titles come from the Visa line item; the line total has a
    // column of its own.
    void columnsOfTheVisaLayout() {
        View()->SetupLineItemColumns('v', 'v');
        QTreeWidgetItem* header = View()->m_listLineItems->headerItem();
        QCOMPARE(View()->m_listLineItems->columnCount(), 16);
        QCOMPARE(header->text(9), ResString(14643));
        QCOMPARE(header->text(6), QStringLiteral("VAT Rate"));
        QCOMPARE(header->text(12), ResString(16417));
        QCOMPARE(View()->m_listLineItems->columnWidth(11), 0);
        QVERIFY(View()->m_listLineItems->columnWidth(9) > 0);
        QCOMPARE(View()->m_listLineItems->topLevelItemCount(), 0);
    }

    // The Visa layout's headings are whole, however narrow the list: each
    // shown column is at least as wide as its title, and the list scrolls
    // sideways for the rest. The window is kept as a picture.
    void headingsAreWhole() {
        FillRows({{"Widget", "PROD1", "3.0", "EA", "2.5", "17.50", "1.00"},
                  {"Gadget", "PROD2", "2", "EA", "4", "17.50", ""}});
        View()->ShowLineItemList();
        CListCtrlEx* list = View()->m_listLineItems;
        QTRY_VERIFY(list->isVisible());
        const QStringList faults = testsupport::HeadingFaults(list->header());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        // Description, product, quantity, unit, cost, rate, commodity,
        // discount and the line total are shown; the rest are not.
        QList<int> shownColumns;
        for (int c = 0; c < list->columnCount(); ++c)
            if (list->columnWidth(c) > 0) shownColumns.append(c);
        QCOMPARE(shownColumns, (QList<int>{0, 1, 2, 3, 4, 6, 7, 8, 9}));
        QVERIFY(
            program.frame->grab().save(testsupport::OutputFile("line-items-list-headings.png")));
        ClearPage();
    }

    // A purchase-card sale keyed on the demonstration's sale page with
    // three rows in the line-item list, sent and approved by the engine:
    // the rows go out as three "P0" requests, the rate as digits and the
    // quantity whole; nothing is shown.
    void threeRowsFollowTheApprovedSale() {
        FillRows({{"Widget", "PROD1", "3.0", "EA", "2.5", "17.50", "1.00"},
                  {"Gadget", "PROD2", "2", "EA", "4", "17.50", ""},
                  {"Gizmo", "PROD3", "1,0", "BX", "12.25", "5", "0.25"}});
        const int before = static_cast<int>(EngineRequests(program.Log()).size());
        SellWithRows(QStringLiteral("21.00"));
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        const QStringList items = SentLineItems(before);
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0),
                 QStringLiteral(R"("P0","PROD1","Widget","3","EA","2.5000","1.00","1750")"));
        QCOMPARE(items.at(1),
                 QStringLiteral(R"("P0","PROD2","Gadget","2","EA","4.0000","0.00","1750")"));
        QCOMPARE(items.at(2),
                 QStringLiteral(R"("P0","PROD3","Gizmo","1","BX","12.2500","0.25","5")"));
    }

    // The engine refuses the second row (no quantity): the third is not
    // sent and the notice comes once.
    void refusedRowStopsTheRest() {
        FillRows({{"Widget", "PROD1", "3", "EA", "2.5", "17.50", ""},
                  {"Gadget", "PROD2", "", "EA", "4", "17.50", ""},
                  {"Gizmo", "PROD3", "1", "BX", "12.25", "5", ""}});
        const int before = static_cast<int>(EngineRequests(program.Log()).size());
        SellWithRows(QStringLiteral("22.00"));
        QCOMPARE(shown, QStringList{ResString(14641)});
        const QStringList items = SentLineItems(before);
        QCOMPARE(items.size(), 2);
        QVERIFY(items.at(1).contains("PROD2"));
    }

    // A refused sale, or a sale sent with an empty list, sends no line
    // item.
    void noRowsWithoutAnApprovedSaleWithRows() {
        FillRows({{"Widget", "PROD1", "3", "EA", "2.5", "17.50", ""}});
        int before = static_cast<int>(EngineRequests(program.Log()).size());
        // A sale of nothing, kept by the clerk: the engine refuses it.
        SellWithRows(QStringLiteral("0.00"), false);
        QCOMPARE(shown, QStringList{ResString(11780)});
        QVERIFY(SentLineItems(before).isEmpty());

        ClearPage();
        View()->SetupLineItemColumns('v', 'v');
        before = static_cast<int>(EngineRequests(program.Log()).size());
        SellWithRows(QStringLiteral("24.00"));
        QVERIFY(SentLineItems(before).isEmpty());
        QVERIFY(shown.isEmpty());
    }

    // A sale the form cannot read an account from, or a card without a
    // line item, sends nothing and says nothing.
    void nothingForAnUnknownSaleOrCard() {
        const QString requests[] = {
            QStringLiteral("\"ZZ\",\"%1\"\n").arg(QLatin1String(kCommercialVisa)),
            QStringLiteral("\"C1\",\"\",\"3012\",\"10.00\"\n"),
            QStringLiteral("\"C1\",\"12345\",\"3012\",\"10.00\"\n"),
        };
        for (const QString& request : requests) {
            shown.clear();
            FillRows({{"Widget", "PROD1", "3", "EA", "2.5", "17.50", ""}});
            const int before = static_cast<int>(EngineRequests(program.Log()).size());
            View()->SendLineItems(request);
            QVERIFY2(SentLineItems(before).isEmpty(), qPrintable(request));
            QVERIFY(shown.isEmpty());
        }
    }

    // Row 0 starts the sequence from the sale; later rows follow it; a row
    // past the last is empty, and without a sale nothing is built.
    void requestsForTheRequestFile() {
        FillRows({{"Widget", "PROD1", "3", "EA", "2.5", "17.50", ""},
                  {"Gadget", "PROD2", "2", "EA", "4", "", ""},
                  {"Gizmo", "PROD3", "1", "BX", "1", "", ""}});
        const QString sale = SaleRequest();
        QString text;
        View()->BuildLineItemRequest(text, 0, &sale);
        QCOMPARE(text,
                 QStringLiteral(R"("P0","PROD1","Widget","3","EA","2.5000","0.00","1750")") + '\n');
        View()->BuildLineItemRequest(text, 1, nullptr);
        QVERIFY(text.startsWith(QLatin1String(R"("P0","PROD2")")));
        // The cardholder's name riding behind the account is not part of it.
        const QString named = QStringLiteral("\"C1\",\"%1<CMN>JOHN DOE\",\"3012\",\"10.00\"\n")
                                  .arg(QLatin1String(kCommercialVisa));
        View()->BuildLineItemRequest(text, 0, &named);
        QVERIFY(text.startsWith(QLatin1String(R"("P0","PROD1")")));
        View()->BuildLineItemRequest(text, 5, nullptr);
        QVERIFY(text.isEmpty());
        View()->BuildLineItemRequest(text, 0, nullptr);
        QVERIFY(text.isEmpty());
        View()->BuildLineItemRequest(text, 1, nullptr);
        QVERIFY(text.isEmpty());
    }

    // Stored lines load back with the rate's decimal point and each row's
    // total as the Visa grid showed it: the line's amount is the unit cost,
    // so the total is unit cost times quantity, less the line's discount,
    // plus the VAT on the goods before the discount.
    void storedLinesLoadBack() {
        View()->SetupLineItemColumns('v', 'v');
        const QStringList lines = {
            R"("P0","PROD1","Widget","4","EA","10.0000","1.00","1750")",
            R"("P0","PROD2","Gadget","4","EA","10.0000","","5")",
        };
        View()->LoadLineItems(lines, 'v');
        CListCtrlEx* list = View()->m_listLineItems;
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(6), QStringLiteral("17.50"));
        QCOMPARE(list->topLevelItem(1)->text(6), QStringLiteral("0.05"));
        // 4 x 10 - 1.00 + 17.5 % of 40; 4 x 10 + 0.05 % of 40.
        QCOMPARE(list->topLevelItem(0)->text(9), QStringLiteral("46.00"));
        QCOMPARE(list->topLevelItem(1)->text(9), QStringLiteral("40.02"));
        QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("4"));
        QVERIFY(!list->isHidden());
        QVERIFY(!View()->m_btnShowList->isEnabled());
    }
};

// How a row's cells become the values of its request, on forms whose Visa
// line item carries a debit/credit indicator (processor "I").
class LineItemValuesTest : public QObject {
    Q_OBJECT
    testsupport::ProgramWindow w{true};

  private slots:
    void initTestCase() {
        QVERIFY2(w.ok, qPrintable(w.error));
        QVERIFY(w.Open());
        QCOMPARE(w.view->BuildTransactionForms('R', 'I', '-', '-'), 1);
        // The card types as the engine's queries leave them.
        w.view->m_cardTypes.dataDirectory = w.startDir() + "/";
        w.view->m_cardTypes.fileName = QStringLiteral("NORVALEX");
        w.view->m_cardTypes.creditLetters = QStringLiteral("VMA");
        QVERIFY(w.view->m_listLineItems);
    }

    void indicatorQuantityAndRate() {
        const struct {
            const char* sale;
            char processor;
            const char* indicator;
            const char* quantity;
            const char* rate;
            const char* sent;
        } cases[] = {
            {"C1", 'I', "credit", "3.0", "17.50", R"("P0","X1","D","","3","1750","2.5000")"},
            {"C1", 'I', "C", "2,5", "5", R"("P0","X1","C","","2","5","2.5000")"},
            {"C1", 'I', "", "4", "", R"("P0","X1","D","","4","","2.5000")"},
            {"C1", 'I', "debit", "1", "0,50", R"("P0","X1","D","","1","050","2.5000")"},
            // A return of processor "I" is always a credit.
            {"C3", 'I', "D", "1", "", R"("P0","X1","C","","1","","2.5000")"},
            {"C3", '4', "D", "1", "", R"("P0","X1","D","","1","","2.5000")"},
        };
        for (const auto& c : cases) {
            w.view->m_chCreditProcessor = c.processor;
            w.view->SetupLineItemColumns('v', 'v');
            auto* item = new QTreeWidgetItem(w.view->m_listLineItems);
            item->setText(1, QStringLiteral("X1"));
            item->setText(5, c.indicator);
            item->setText(2, c.quantity);
            item->setText(6, c.rate);
            item->setText(4, QStringLiteral("2.5"));
            const QString sale =
                QStringLiteral("\"%1\",\"%2\",\"5.00\"\n").arg(c.sale, kCommercialVisa);
            QString text;
            w.view->BuildLineItemRequest(text, 0, &sale);
            QCOMPARE(text, QString::fromLatin1(c.sent) + '\n');
        }
    }
};

NVX_ENGINE_QTEST(LineItemsTest);
NVX_ENGINE_QTEST(LineItemValuesTest);
#include "test_line_items.moc"
