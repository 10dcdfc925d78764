// The demonstration's purchase-card merchant, reached as a clerk reaches it:
// the program started on a fresh demonstration copy with several merchants
// (-K8001, the real engine started by a real "I1"), Setup, Switch Merchant,
// PURCHASE STORE (8003, its settings file NORV8003.SET, industry "P"); the
// line-item database filled on the setup sheet (Setup, Line Items). On its
// Sale page a Visa purchase card's rows stay with the page across a change
// of tab, a sale of another card type goes without them, and the Visa
// purchase card's sale goes with them: its count, then one "P0" request a
// row, stored in the merchant's own batch.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "addons/line_item_grid.h"
#include "addons/line_item_setup.h"
#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/modal_script.h"
#include "mainwnd/switch_merchant_dlg.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/line_item_keys.h"
#include "support/qtest_main.h"

using namespace nvx;
using testsupport::EngineRequests;

namespace {

// 2026-06-15 12:30:00 UTC: cards expiring 12/30 are good; half past the
// hour the frame's hourly check sends nothing while a test waits.
constexpr int64_t kPurchaseWallSeconds = 1781526600;
// A Visa purchase card of the demonstration's card ranges.
constexpr char kPurchaseVisa[] = "4485000000000006";
// A plain MasterCard: no purchase card, no line items.
constexpr char kPlainMasterCard[] = "5555555555554444";

void PurchaseType(QWidget* w, const QString& text) {
    if (auto* c = qobject_cast<QComboBox*>(w)) w = c->lineEdit();
    QVERIFY(w);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->clear();
    QTest::keyClicks(w, text);
}

void PurchaseClick(QWidget* w) {
    QVERIFY(w);
    QVERIFY(w->isEnabled());
    QTest::mouseClick(w, Qt::LeftButton);
}

// The lines of the merchant's open Visa batch in its own data directory.
QStringList PurchaseBatchLines(const QString& dir) {
    for (const QString& name : QDir(dir).entryList(QDir::Files))
        if (name.compare(QStringLiteral("NORTRAIV.000"), Qt::CaseInsensitive) == 0) {
            QFile f(dir + '/' + name);
            if (!f.open(QIODevice::ReadOnly)) return {};
            QStringList lines;
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.trimmed().isEmpty()) lines.append(QString::fromLatin1(line.trimmed()));
            return lines;
        }
    return {};
}

}  // namespace

class DemoPurchaseMerchantTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kPurchaseWallSeconds};
    testsupport::StartedProgram program;
    std::unique_ptr<testsupport::RecordedBoxes> boxes;

    CNVXgui32View* View() const { return program.view; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), tag), tag, text);
    }
    void Activate() {
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame, 30000));
    }
    void ClearPage() {
        Activate();
        View()->OnCommand(CNVXgui32View::IDC_CLEAR, 0);
        QTRY_VERIFY_WITH_TIMEOUT(View()->m_btnSend->isEnabled(), 30000);
    }
    // The card and its expiry typed and left: the page classifies it.
    void KeyCard(const QString& account) {
        Activate();
        Type("ACT", account);
        Type("EXP", QStringLiteral("12/30"));
    }
    // The Visa grid opened with the page's button, the rows given, OK.
    void EnterVisaRows(const QList<std::pair<QString, QString>>& rows) {
        QVERIFY(Page()->LineItemButton());
        QTRY_VERIFY_WITH_TIMEOUT(Page()->LineItemButton()->isEnabled(), 30000);
        testsupport::Script script({{"nvx::CVisaGridDialog", [&](QWidget* w) {
                                         auto* dlg = static_cast<CLineItemGridDialog*>(w);
                                         CLineItemGridWnd* grid = dlg->GetGrid();
                                         QVERIFY(grid);
                                         for (int r = 0; r < rows.size(); ++r) {
                                             if (r > 0) PurchaseClick(dlg->GetDlgItem(6873));
                                             testsupport::LineItemPick(grid, r + 1, 2,
                                                                       rows[r].first);
                                             testsupport::LineItemEdit(grid, r + 1, 3,
                                                                       rows[r].second);
                                         }
                                         PurchaseClick(dlg->GetDlgItem(10029));
                                     }}});
        PurchaseClick(Page()->LineItemButton());
        QTRY_VERIFY_WITH_TIMEOUT(script.Done(), 60000);
        QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(" | ")));
    }
    int TabOf(const QString& code) const {
        CTabCtrl* tabs = View()->m_tabCredit;
        for (int i = 0; tabs && i < tabs->GetItemCount(); ++i)
            if (View()->GetTabTransactionCode(i) == code) return i;
        return -1;
    }
    void ClickTab(int index) {
        Activate();
        CTabCtrl* tabs = View()->m_tabCredit;
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }
    // Send pressed; the engine's requests that followed.
    QStringList Send() {
        const int before = static_cast<int>(EngineRequests(program.Log()).size());
        {
            // The card's commercial data asked after an approval is not
            // what these tests look at.
            testsupport::ModalCloser closer;
            PurchaseClick(View()->m_btnSend);
        }
        return EngineRequests(program.Log()).mid(before);
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QVERIFY(QFile::copy(QStringLiteral(NVX_DEMO_DIR) + "/merchants/mrctable.gui",
                            program.demo.file(QStringLiteral("mrctable.gui"))));
        platform::SetClock(&clock);
        QVERIFY2(program.Start(QStringLiteral(" -K8001")), qPrintable(program.boxes.join(" | ")));
        boxes = std::make_unique<testsupport::RecordedBoxes>(BoxOk);
        View()->m_nReceiptCopies = 0;
        // Setup, Switch Merchant: the purchase-card store.
        testsupport::ModalCloser closer([](QWidget* modal) {
            if (!qobject_cast<CSwitchMerchDlg*>(modal)) {
                if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
                return;
            }
            auto* list = qobject_cast<QListWidget*>(FindControl(modal, 5448));
            QVERIFY(list);
            const auto items = list->findItems(QStringLiteral("PURCHASE STORE"), Qt::MatchExactly);
            QCOMPARE(items.size(), 1);
            list->setCurrentItem(items.first());
            qobject_cast<QPushButton*>(FindControl(modal, 10020))->click();
        });
        program.frame->UpdateCommandUI();
        program.frame->FindMenuItem(31796)->trigger();
        QCOMPARE(program.frame->m_strMerchantNumber, QStringLiteral("8003"));
        QCOMPARE(program.frame->m_strMerchantName, QStringLiteral("PURCHASE STORE"));
        // Its credit forms are the purchase-card store's: the Sale page
        // carries the line-item button.
        QCOMPARE(View()->m_chIndustry, 'P');
        testsupport::ShowEntryPage(program);
        QVERIFY(Page() && Page()->Transaction()->code == QLatin1String("C1"));
        QVERIFY(Page()->LineItemButton());
        QVERIFY2(boxes->Texts().isEmpty(), qPrintable(boxes->Texts().join(" | ")));
    }
    void cleanupTestCase() {
        boxes.reset();
        platform::SetClock(nullptr);
    }

    // Setup, Line Items: a unit, a commodity code and two products, the
    // inventory the Visa grid offers.
    void inventoryOnTheSetupSheet() {
        testsupport::Script script(
            {{"nvx::NXPropertySheet", [](QWidget* w) {
                  auto* sheet = static_cast<NXPropertySheet*>(w);
                  auto* units = sheet->findChild<CUnitOfMeasure*>();
                  auto* codes = sheet->findChild<CCommodityCode*>();
                  auto* inventory = sheet->findChild<CVisaInventory*>();
                  QVERIFY(units && codes && inventory);
                  QVERIFY(sheet->SetActivePage(1));
                  PurchaseType(units->GetDlgItem(CUnitOfMeasure::IDC_NAME), QStringLiteral("Box"));
                  PurchaseType(units->GetDlgItem(CUnitOfMeasure::IDC_ALPHA), QStringLiteral("BX"));
                  PurchaseType(units->GetDlgItem(CUnitOfMeasure::IDC_NUMERIC),
                               QStringLiteral("004"));
                  PurchaseClick(units->GetDlgItem(CUnitOfMeasure::IDC_SAVE));
                  QVERIFY(sheet->SetActivePage(2));
                  PurchaseType(codes->GetDlgItem(CCommodityCode::IDC_CODE), QStringLiteral("4011"));
                  PurchaseType(codes->GetDlgItem(CCommodityCode::IDC_DESCRIPTION),
                               QStringLiteral("Nails"));
                  PurchaseClick(codes->GetDlgItem(CCommodityCode::IDC_SAVE));
                  QVERIFY(sheet->SetActivePage(0));
                  auto* commodities = qobject_cast<QComboBox*>(
                      inventory->GetDlgItem(CVisaInventory::IDC_COMMODITY));
                  QVERIFY(commodities);
                  for (const auto& [code, text, cost] :
                       {std::tuple{"PROD1", "Widget", "2.5"}, std::tuple{"PROD2", "Gadget", "4"}}) {
                      PurchaseType(inventory->GetDlgItem(CVisaInventory::IDC_PRODUCT),
                                   QLatin1String(code));
                      PurchaseType(inventory->GetDlgItem(CVisaInventory::IDC_DESCRIPTION),
                                   QLatin1String(text));
                      PurchaseType(inventory->GetDlgItem(CVisaInventory::IDC_UNIT),
                                   QStringLiteral("Box"));
                      PurchaseType(inventory->GetDlgItem(CVisaInventory::IDC_UNITCOST),
                                   QLatin1String(cost));
                      commodities->setCurrentIndex(0);
                      PurchaseClick(inventory->GetDlgItem(CVisaInventory::IDC_SAVE));
                  }
                  PurchaseClick(FindControl(sheet, NXDialog::IDOK));
              }}});
        // The Setup menu offers it to the purchase-card store.
        QAction* setup = program.frame->FindMenuItem(32922);
        QVERIFY(setup);
        program.frame->UpdateCommandUI();
        QVERIFY(setup->isEnabled());
        setup->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(script.Done(), 60000);
        QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(" | ")));
        QVERIFY2(boxes->Texts().isEmpty(), qPrintable(boxes->Texts().join(" | ")));
    }

    // The Visa purchase card's rows entered on the Sale page stay with it:
    // the Return tab's list holds none of them, a MasterCard return sent
    // there goes without them (no count of them, no line item after it),
    // and back on the Sale tab they are there again.
    void rowsStayWithTheirPage() {
        ClearPage();
        KeyCard(QLatin1String(kPurchaseVisa));
        Type("AMT", QStringLiteral("22.00"));
        EnterVisaRows({{QStringLiteral("PROD1"), QStringLiteral("2")},
                       {QStringLiteral("PROD2"), QStringLiteral("1")}});
        QCOMPARE(View()->m_listLineItems->topLevelItemCount(), 2);
        TransactionDialog* sale = Page();
        const int returnTab = TabOf(QStringLiteral("C3"));
        QVERIFY(returnTab > 0);
        ClickTab(returnTab);
        QTRY_VERIFY_WITH_TIMEOUT(Page() && Page()->Transaction()->code == QLatin1String("C3"),
                                 30000);
        QCOMPARE(View()->m_listLineItems->topLevelItemCount(), 0);
        KeyCard(QLatin1String(kPlainMasterCard));
        Type("AMT", QStringLiteral("23.00"));
        const QStringList sent = Send();
        QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));
        const QString refund = View()->GetLastRequest().trimmed();
        QVERIFY2(refund.startsWith(QLatin1String("\"C3\",\"") + kPlainMasterCard),
                 qPrintable(refund));
        QVERIFY2(!refund.endsWith(QLatin1String(",\" 2\"")), qPrintable(refund));
        for (const QString& l : sent)
            QVERIFY2(!l.startsWith(QLatin1String("\"P")), qPrintable(sent.join(" | ")));
        ClickTab(TabOf(QStringLiteral("C1")));
        QTRY_COMPARE_WITH_TIMEOUT(Page(), sale, 30000);
        QCOMPARE(View()->m_listLineItems->topLevelItemCount(), 2);
        QCOMPARE(View()->m_listLineItems->topLevelItem(0)->text(0), QStringLiteral("Widget"));
    }

    // The Visa purchase card's sale goes with its rows: its count, then one
    // "P0" request a row, which the merchant's batch keeps behind the sale.
    void thePurchaseCardsSaleTakesItsRows() {
        const QStringList sent = Send();
        const QString answer = View()->m_strLastAnswer;
        QVERIFY2(answer.startsWith('Y') || answer.startsWith('Q'), qPrintable(answer));
        const QString sale = View()->GetLastRequest().trimmed();
        QVERIFY2(sale.startsWith(QLatin1String("\"C1\",")) &&
                     sale.contains(QLatin1String(kPurchaseVisa)) &&
                     sale.endsWith(QLatin1String(",\" 2\"")),
                 qPrintable(sale));
        QStringList items;
        for (const QString& l : sent)
            if (l.startsWith(QLatin1String("\"P0\""))) items.append(GetQuotedField(l, 1, false));
        QCOMPARE(items, (QStringList{QStringLiteral("PROD1"), QStringLiteral("PROD2")}));
        // The merchant's own batch, in its data directory, keeps the sale
        // with its count and its rows behind it.
        const QStringList lines = PurchaseBatchLines(program.demo.file(QStringLiteral("STORE3")));
        qsizetype at = -1;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(QLatin1String("\"C1\"")) &&
                lines[i].contains(QLatin1String("\"22.00\"")))
                at = i;
        QVERIFY2(at >= 0, qPrintable(lines.join('\n')));
        QVERIFY2(lines[at].contains(QLatin1String("\" 2\"")), qPrintable(lines[at]));
        QStringList stored;
        for (qsizetype i = at + 1; i < lines.size(); ++i)
            if (lines[i].startsWith(QLatin1String("\"P0\"")))
                stored.append(GetQuotedField(lines[i], 1, false));
        QCOMPARE(stored, (QStringList{QStringLiteral("PROD1"), QStringLiteral("PROD2")}));
    }

    // The next sale on the page, a card of another type: it goes without
    // the rows sent before, no count of them and no line item after it.
    void aSaleOfAnotherCardTypeGoesWithoutThem() {
        ClearPage();
        QCOMPARE(View()->m_listLineItems->topLevelItemCount(), 0);
        KeyCard(QLatin1String(kPlainMasterCard));
        Type("AMT", QStringLiteral("24.00"));
        const QStringList sent = Send();
        QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));
        const QString sale = View()->GetLastRequest().trimmed();
        QVERIFY2(sale.startsWith(QLatin1String("\"C1\",")) &&
                     sale.contains(QLatin1String(kPlainMasterCard)) &&
                     !sale.endsWith(QLatin1String(",\" 2\"")),
                 qPrintable(sale));
        for (const QString& l : sent)
            QVERIFY2(!l.startsWith(QLatin1String("\"P")), qPrintable(sent.join(" | ")));
    }
};

NVX_ENGINE_QTEST(DemoPurchaseMerchantTest);
#include "test_demo_purchase_merchant.moc"
