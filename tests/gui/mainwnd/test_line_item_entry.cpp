// The line-item road of a purchase-card merchant on the started program (a
// fresh demonstration copy, the real engine started by a real "I1"): the
// setup sheet stores units, commodity codes and products in purchase.db
// (read back by the sqlite3 program), the VAT page stores its rates sorted
// in the profile, and on the sale page the line-item button opens the grid
// of the card's brand; its rows go out as "P0" requests after the approved
// sale, which carries their count. Each window is saved as a picture.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>

#include "addons/line_item_grid.h"
#include "addons/line_item_setup.h"
#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/profile.h"
#include "app/resources.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/modal_script.h"
#include "mainwnd/search_hosting.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "search/dynamic_list.h"
#include "search/find_transaction.h"
#include "support/layout_check.h"
#include "support/line_item_keys.h"
#include "support/qtest_main.h"

using namespace nvx;
using testsupport::EngineRequests;

namespace {

// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kLineItemWallSeconds = 1781524800;
// A Visa purchase card of the demonstration's card ranges.
constexpr char kLineItemPurchaseVisa[] = "4485000000000006";
// A MasterCard purchase card.
constexpr char kLineItemPurchaseMasterCard[] = "5550000000000003";
// A corporate MasterCard: commercial, but it carries no line items.
constexpr char kLineItemCorporateMasterCard[] = "5525000000000005";

QStringList LineItemEntrySqlite(const QString& path, const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {path, sql});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {QStringLiteral("<sqlite3 failed>")};
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

void LineItemShot(QWidget* w, const QString& name) {
    QVERIFY(w->grab().save(testsupport::OutputFile("line-items-" + name + ".png")));
}

void LineItemType(QWidget* w, const QString& text) {
    if (auto* c = qobject_cast<QComboBox*>(w)) w = c->lineEdit();
    QVERIFY(w);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->clear();
    QTest::keyClicks(w, text);
}

void LineItemClick(QWidget* w) {
    QVERIFY(w);
    QVERIFY(w->isEnabled());
    QTest::mouseClick(w, Qt::LeftButton);
}

QStringList LineItemItems(QComboBox* c) {
    QStringList items;
    for (int i = 0; c && i < c->count(); ++i) items.append(c->itemText(i));
    return items;
}

// The sale of the amount as the training batch stores it: its request line
// and the answer line after it (empty when the batch has no such sale).
struct LineItemStoredSale {
    QString request;
    QString answer;
};
LineItemStoredSale LineItemFindStoredSale(const QString& dir, const QString& amount) {
    QDirIterator it(dir, {QStringLiteral("*.000")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).fileName().toUpper().contains("TRAI")) continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (int i = 0; i + 1 < lines.size(); ++i) {
            const QString line = QString::fromLatin1(lines.at(i)).trimmed();
            if (line.startsWith(QLatin1String("\"C1\"")) && GetQuotedField(line, 3, true) == amount)
                return {line, QString::fromLatin1(lines.at(i + 1)).trimmed()};
        }
    }
    return {};
}

// What the engine wrote to its log from the offset on.
QString LineItemLogFrom(const QString& path, qint64 offset) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset)) return QString();
    return QString::fromLatin1(f.readAll());
}

// Two Visa rows: PROD1, quantity 3.0 at VAT 17.50, and Gadget, quantity 2.
void LineItemFillVisaRows(CLineItemGridDialog* dlg) {
    CLineItemGridWnd* grid = dlg->GetGrid();
    QVERIFY(grid);
    QCOMPARE(grid->columnCount(), 11);
    testsupport::LineItemPick(grid, 1, 2, "PROD1");
    testsupport::LineItemEdit(grid, 1, 3, "3.0");
    testsupport::LineItemPick(grid, 1, 7, "17.50");
    LineItemClick(dlg->GetDlgItem(6873));
    testsupport::LineItemPick(grid, 2, 1, "Gadget");
    testsupport::LineItemEdit(grid, 2, 3, "2");
    QCOMPARE(grid->RowCount(), 2);
}

// One MasterCard row: Gadget, quantity 2.
void LineItemFillMasterCardRow(CLineItemGridDialog* dlg) {
    CLineItemGridWnd* grid = dlg->GetGrid();
    QVERIFY(grid);
    QCOMPARE(grid->columnCount(), 9);
    testsupport::LineItemPick(grid, 1, 1, "Gadget");
    testsupport::LineItemEdit(grid, 1, 3, "2");
}

}  // namespace

class LineItemEntryTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kLineItemWallSeconds};
    testsupport::StartedProgram program;
    MessageBoxHandler oldHandler;
    QStringList shown;
    int okCancelAnswer = BoxOk;

    CNVXgui32View* View() const { return program.view; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), tag), tag, text);
    }
    QString Db() const { return program.demo.file(QStringLiteral("purchase.db")); }
    void ClearPage() {
        // The offscreen screen gives the activation back to nobody once a
        // modal window has closed.
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame, 30000));
        View()->OnCommand(CNVXgui32View::IDC_CLEAR, 0);
        QTRY_VERIFY(View()->m_btnSend->isEnabled());
        shown.clear();
    }
    // The card typed and left: the page classifies it.
    void KeyCard(const QString& account) {
        Type("ACT", account);
        Type("EXP", QStringLiteral("12/30"));
        QVERIFY(Page()->LineItemButton());
        QTRY_VERIFY(Page()->LineItemButton()->isEnabled());
    }
    void RunCommand(int id, std::deque<testsupport::Step> steps) {
        QAction* action = program.frame->FindMenuItem(id);
        QVERIFY2(action, qPrintable(QString::number(id)));
        testsupport::Script script(std::move(steps));
        action->trigger();
        QTRY_VERIFY(script.Done());
        QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(" | ")));
    }
    static void NoLayoutFaults(QWidget* w) {
        const QStringList faults = testsupport::LayoutFaults(w);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }
    // Every heading of the view's line-item list is shown whole.
    static void NoHeadingFaults(QTreeWidget* list) {
        QVERIFY(list);
        const QStringList faults = testsupport::HeadingFaults(list->header());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QString error;
        QVERIFY2(
            testsupport::WriteFormsWithFixture(program.demo.file("guidbase.db"),
                                               "forms-line-items/credit-line-items.txt", &error),
            qPrintable(error));
        platform::SetClock(&clock);
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(View()->BuildTransactionForms('P', '4', '-', '-'), 1);
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        View()->SelectTab(0);
        QVERIFY(Page());
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
        View()->m_nReceiptCopies = 0;
        oldHandler = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            if (r.buttons == BoxButtons::OkCancel) return okCancelAnswer;
            return r.buttons == BoxButtons::YesNo ? int(BoxNo) : int(BoxOk);
        });
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame, 30000));
        // The start leaves the line-item database alone: it is made beside
        // the working files at its first use, the setup sheet below.
        QVERIFY(!QFile::exists(Db()));
        // The clock stands in minute 0: the frame's hourly check goes out
        // at its first tick after a request-free moment, and must not fall
        // inside a test that reads the engine's answers to its own requests.
        QTRY_VERIFY(EngineRequests(program.Log()).contains(QStringLiteral(R"("M0","","")")));
    }
    // The offscreen screen has no window manager to give the activation
    // back to the frame once a modal window has closed.
    void init() {
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame, 30000));
    }
    void cleanupTestCase() {
        SetMessageBoxHandler(oldHandler);
        platform::SetClock(nullptr);
    }

    // Setup > Line items: units and commodities are stored as typed (an
    // apostrophe too), a second unit with a code already used is refused,
    // deleting the second of three commodities leaves the others, and the
    // inventory takes two products of those units and codes.
    void setupSheetStoresTheTables() {
        qint64 firstRow = 0, thirdRow = 0;
        RunCommand(
            32922,
            {{"nvx::NXPropertySheet", [&](QWidget* w) {
                  auto* sheet = static_cast<NXPropertySheet*>(w);
                  auto* units = sheet->findChild<CUnitOfMeasure*>();
                  auto* codes = sheet->findChild<CCommodityCode*>();
                  auto* inventory = sheet->findChild<CVisaInventory*>();
                  QVERIFY(units && codes && inventory);
                  // Empty tables say so.
                  auto* names =
                      qobject_cast<QComboBox*>(units->GetDlgItem(CUnitOfMeasure::IDC_NAME));
                  QCOMPARE(names->lineEdit()->placeholderText(),
                           QStringLiteral("No units of measure yet"));

                  QVERIFY(sheet->SetActivePage(1));
                  const struct {
                      const char* name;
                      const char* alpha;
                      const char* numeric;
                  } unitRows[] = {
                      {"Box", "BX", "004"}, {"Bag", "BG", "005"}, {"Crate", "bx", "009"}};
                  for (const auto& u : unitRows) {
                      LineItemType(names, QLatin1String(u.name));
                      LineItemType(units->GetDlgItem(CUnitOfMeasure::IDC_ALPHA), QLatin1String(u.alpha));
                      LineItemType(units->GetDlgItem(CUnitOfMeasure::IDC_NUMERIC),
                              QLatin1String(u.numeric));
                      LineItemClick(units->GetDlgItem(CUnitOfMeasure::IDC_SAVE));
                  }
                  QCOMPARE(shown, QStringList{"Alpha or Numeric code already exists"});
                  shown.clear();
                  QCOMPARE(LineItemItems(names), (QStringList{"Bag", "Box"}));
                  // The stored change leaves nothing to cancel.
                  QVERIFY(!FindControl(sheet, NXDialog::IDCANCEL)->isEnabled());
                  LineItemShot(sheet, "units");
                  NoLayoutFaults(sheet);

                  QVERIFY(sheet->SetActivePage(2));
                  auto* list =
                      qobject_cast<QComboBox*>(codes->GetDlgItem(CCommodityCode::IDC_CODE));
                  for (const auto& [code, text] :
                       {std::pair{"4011", "O'Brien's nails"}, std::pair{"5000", "Second"},
                        std::pair{"6000", "Third"}}) {
                      LineItemType(list, QLatin1String(code));
                      LineItemType(codes->GetDlgItem(CCommodityCode::IDC_DESCRIPTION),
                              QString::fromUtf8(text));
                      LineItemClick(codes->GetDlgItem(CCommodityCode::IDC_SAVE));
                  }
                  QCOMPARE(LineItemItems(list), (QStringList{"4011", "5000", "6000"}));
                  const QStringList before =
                      LineItemEntrySqlite(Db(),
                                     "SELECT rowid, CommodityCode, NameofCommodityCode FROM "
                                     "CommodityCode ORDER BY rowid");
                  QCOMPARE(before, (QStringList{"1|4011|O'Brien's nails", "2|5000|Second",
                                                "3|6000|Third"}));
                  firstRow = 1;
                  thirdRow = 3;
                  list->setCurrentIndex(1);
                  emit list->activated(1);
                  QCOMPARE(
                      qobject_cast<QLineEdit*>(codes->GetDlgItem(CCommodityCode::IDC_DESCRIPTION))
                          ->text(),
                      QStringLiteral("Second"));
                  LineItemClick(codes->GetDlgItem(CCommodityCode::IDC_DELETE));
                  QCOMPARE(LineItemItems(list), (QStringList{"4011", "6000"}));
                  LineItemShot(sheet, "commodity-codes");
                  NoLayoutFaults(sheet);

                  QVERIFY(sheet->SetActivePage(0));
                  auto* unitList =
                      qobject_cast<QComboBox*>(inventory->GetDlgItem(CVisaInventory::IDC_UNIT));
                  auto* commodityList = qobject_cast<QComboBox*>(
                      inventory->GetDlgItem(CVisaInventory::IDC_COMMODITY));
                  // The changed units and codes are there on coming back.
                  QCOMPARE(LineItemItems(unitList), (QStringList{"Bag", "Box"}));
                  QCOMPARE(LineItemItems(commodityList),
                           (QStringList{"4011 O'Brien's nails", "6000 Third"}));
                  const struct {
                      const char* code;
                      const char* text;
                      const char* unit;
                      const char* cost;
                      int commodity;
                  } products[] = {{"PROD1", "Widget's", "Box", "2.5", 0},
                                  {"PROD2", "Gadget", "Bag", "4", 1}};
                  for (const auto& p : products) {
                      LineItemType(inventory->GetDlgItem(CVisaInventory::IDC_PRODUCT),
                              QLatin1String(p.code));
                      LineItemType(inventory->GetDlgItem(CVisaInventory::IDC_DESCRIPTION),
                              QLatin1String(p.text));
                      LineItemType(unitList, QLatin1String(p.unit));
                      LineItemType(inventory->GetDlgItem(CVisaInventory::IDC_UNITCOST),
                              QLatin1String(p.cost));
                      commodityList->setCurrentIndex(p.commodity);
                      LineItemClick(inventory->GetDlgItem(CVisaInventory::IDC_SAVE));
                  }
                  QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
                  LineItemShot(sheet, "inventory");
                  NoLayoutFaults(sheet);
                  LineItemClick(FindControl(sheet, NXDialog::IDOK));
              }}});
        // The sheet made the database, with its tables, and holds it open.
        QVERIFY(QFile::exists(Db()));
        QVERIFY(View()->PurchaseDB().IsOpen());
        QCOMPARE(LineItemEntrySqlite(Db(),
                                "SELECT NameofUnitMeasure, AlphaCode, NumericCode FROM "
                                "UnitOfMeasure ORDER BY rowid"),
                 (QStringList{"Box|BX|004", "Bag|BG|005"}));
        // The first and third commodity keep their rows and values.
        QCOMPARE(LineItemEntrySqlite(Db(),
                                "SELECT rowid, CommodityCode, NameofCommodityCode FROM "
                                "CommodityCode ORDER BY rowid"),
                 (QStringList{QString::number(firstRow) + "|4011|O'Brien's nails",
                              QString::number(thirdRow) + "|6000|Third"}));
        QCOMPARE(LineItemEntrySqlite(Db(), "SELECT * FROM InventoryTable ORDER BY rowid"),
                 (QStringList{"PROD1|Widget's|Box|UOM|2.5000|G|4011",
                              "PROD2|Gadget|Bag|UOM|4.0000|G|6000"}));
    }

    // The VAT rate page: 7.5 goes in sorted as "7.50", a rate already in
    // the table is refused, and OK stores the table in the profile.
    void vatPageStoresSortedRates() {
        RunCommand(32923, {{"nvx::NXPropertySheet", [&](QWidget* w) {
                                auto* sheet = static_cast<NXPropertySheet*>(w);
                                auto* page = sheet->findChild<CVATRateTableDlg*>();
                                QVERIFY(page);
                                for (const char* rate : {"17.5", "7.5", "7.5"}) {
                                    LineItemType(page->GetDlgItem(CVATRateTableDlg::IDC_RATE),
                                            QLatin1String(rate));
                                    LineItemClick(page->GetDlgItem(CVATRateTableDlg::IDC_ADD));
                                }
                                QCOMPARE(shown, QStringList{ResString(14654)});
                                shown.clear();
                                QStringList rates;
                                for (int i = 0; i < page->List()->count(); ++i)
                                    rates.append(page->List()->item(i)->text());
                                QVERIFY(rates.contains("7.50") && rates.contains("17.50"));
                                LineItemShot(sheet, "vat-rates");
                                NoLayoutFaults(sheet);
                                LineItemClick(FindControl(sheet, NXDialog::IDOK));
                            }}});
        QStringList stored;
        QVERIFY(ReadProfileList(StringId(11653), StringId(11654), StringId(11655), stored) > 0);
        QVERIFY(stored.contains("7.50") && stored.contains("17.50"));
        QList<double> values;
        for (const QString& s : stored) values.append(s.toDouble());
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        QCOMPARE(View()->m_arrVatRates, stored);
    }

    // A Visa purchase card: the line-item button opens the Visa grid; two
    // rows, OK, Send: the approved sale carries the count " 2" and the
    // rows follow as two "P0" requests with the values typed.
    void visaGridRowsFollowTheSale() {
        ClearPage();
        KeyCard(QLatin1String(kLineItemPurchaseVisa));
        Type("AMT", QStringLiteral("20.00"));
        {
            testsupport::Script script(
                {{"nvx::CVisaGridDialog", [&](QWidget* w) {
                      auto* dlg = static_cast<CVisaGridDialog*>(w);
                      CLineItemGridWnd* grid = dlg->GetGrid();
                      QVERIFY(grid);
                      QCOMPARE(grid->columnCount(), 11);
                      testsupport::LineItemPick(grid, 1, 2, "PROD1");
                      QCOMPARE(grid->CellValue(1, 1), QStringLiteral("Widget's"));
                      QCOMPARE(grid->CellValue(1, 4), QStringLiteral("Box"));
                      QCOMPARE(grid->CellValue(1, 5), QStringLiteral("2.5000"));
                      QCOMPARE(grid->CellValue(1, 8), QStringLiteral("4011"));
                      testsupport::LineItemEdit(grid, 1, 3, "3.0");
                      testsupport::LineItemPick(grid, 1, 7, "17.50");
                      // 2.5 x 3 and 17.5 % of it.
                      QCOMPARE(grid->CellValue(1, 10), QStringLiteral("8.81"));
                      LineItemClick(dlg->GetDlgItem(6873));
                      QCOMPARE(grid->RowCount(), 2);
                      testsupport::LineItemPick(grid, 2, 1, "Gadget");
                      QCOMPARE(grid->CellValue(2, 2), QStringLiteral("PROD2"));
                      testsupport::LineItemEdit(grid, 2, 3, "0");
                      QCOMPARE(shown, QStringList{ResString(11488)});
                      QCOMPARE(grid->CellValue(2, 3), QStringLiteral("1"));
                      shown.clear();
                      testsupport::LineItemEdit(grid, 2, 3, "2");
                      QCOMPARE(grid->CellValue(2, 10), QStringLiteral("8.00"));
                      LineItemShot(dlg, "visa-grid");
                      NoLayoutFaults(dlg);
                      LineItemClick(dlg->GetDlgItem(10029));
                  }}});
            LineItemClick(Page()->LineItemButton());
            QTRY_VERIFY(script.Done());
            QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(" | ")));
        }
        QCOMPARE(View()->m_listLineItems->topLevelItemCount(), 2);
        LineItemShot(program.frame, "sale-with-line-items");
        NoHeadingFaults(View()->m_listLineItems);
        const int before = static_cast<int>(EngineRequests(program.Log()).size());
        {
            // The card's commercial data asked after the approval is not
            // what this test looks at.
            testsupport::ModalCloser closer;
            LineItemClick(View()->m_btnSend);
        }
        const QString answer = View()->m_strLastAnswer;
        // Approved, at the purchase card's level (no tax on the page).
        QVERIFY2(answer.startsWith('Q'), qPrintable(answer));
        // The sale as the page handed it to the engine (the engine's log
        // keeps no request that holds a card number): its last value is the
        // count of line items.
        const QString sale = View()->GetLastRequest().trimmed();
        QVERIFY2(sale.startsWith(QLatin1String("\"C1\",\"") + kLineItemPurchaseVisa), qPrintable(sale));
        QVERIFY2(sale.endsWith(QLatin1String(",\" 2\"")), qPrintable(sale));
        QStringList items;
        for (const QString& l : EngineRequests(program.Log()).mid(before))
            if (l.startsWith(QLatin1String("\"P0\""))) items.append(l);
        QCOMPARE(
            items,
            (QStringList{"\"P0\",\"PROD1\",\"Widget's\",\"3\",\"Box\",\"2.5000\",\"0.00\",\"1750\"",
                         "\"P0\",\"PROD2\",\"Gadget\",\"2\",\"Bag\",\"4.0000\",\"0.00\",\"000\""}));
        // The batch keeps the sale with its count, its rows behind it.
        const LineItemStoredSale stored =
            LineItemFindStoredSale(program.demo.path(), QStringLiteral("20.00"));
        QCOMPARE(GetQuotedField(stored.request, 6, false), QStringLiteral(" 2"));
        // The sale's items are stored with it: none may be added after.
        QVERIFY(!Page()->LineItemButton()->isEnabled());
    }

    // A purchase card approved at its level without line items: the page
    // offers its line-item button, the rows entered then follow the stored
    // sale one request each, and the sale is updated ("TU") with their
    // count; the button is then done with.
    void lateRowsFollowTheApproval() {
        const struct {
            const char* name;
            const char* card;
            const char* amount;
            const char* grid;
            int ok;
            void (*fill)(CLineItemGridDialog*);
            QStringList items;
            const char* count;
        } cases[] = {
            {"visa",
             kLineItemPurchaseVisa,
             "30.00",
             "nvx::CVisaGridDialog",
             10029,
             LineItemFillVisaRows,
             {"\"P0\",\"PROD1\",\"Widget's\",\"3\",\"Box\",\"2.5000\",\"0.00\",\"1750\"",
              "\"P0\",\"PROD2\",\"Gadget\",\"2\",\"Bag\",\"4.0000\",\"0.00\",\"000\""},
             " 2"},
            {"mastercard",
             kLineItemPurchaseMasterCard,
             "31.00",
             "nvx::CMCGridDialog",
             10028,
             LineItemFillMasterCardRow,
             {"\"P1\",\"PROD2\",\"Gadget\",\"2\",\"Bag\",\"8.0000\""},
             " 1"},
        };
        for (const auto& c : cases) {
            ClearPage();
            QVERIFY(!View()->m_bLineItemsPending);
            KeyCard(QLatin1String(c.card));
            Type("AMT", QLatin1String(c.amount));
            const int before = static_cast<int>(EngineRequests(program.Log()).size());
            const qint64 logAt = QFileInfo(program.Log()).size();
            {
                // The commercial data asked after the approval is not what
                // this test looks at.
                testsupport::ModalCloser closer;
                LineItemClick(View()->m_btnSend);
            }
            const QString answer = View()->m_strLastAnswer;
            QVERIFY2(answer.startsWith('Q'), qPrintable(c.name + (": " + answer)));
            // The sale is stored without a count of rows.
            QCOMPARE(GetQuotedField(
                         LineItemFindStoredSale(program.demo.path(), QLatin1String(c.amount)).request, 6,
                         false),
                     QStringLiteral(" 0"));
            // The sale went without rows.
            QVERIFY2(View()->GetLastRequest().trimmed().endsWith(QLatin1String(",\" 0\"")),
                     qPrintable(View()->GetLastRequest()));
            QVERIFY(View()->m_bLineItemsPending);
            QPushButton* button = Page()->LineItemButton();
            QVERIFY(button->isEnabled());
            QCOMPARE(program.frame->focusWidget(), button);
            QVERIFY(View()->m_listLineItems->isVisible());
            QVERIFY(!View()->m_btnSend->isEnabled());
            LineItemShot(program.frame, QStringLiteral("late-offer-") + c.name);
            NoHeadingFaults(View()->m_listLineItems);
            {
                testsupport::Script script({{QLatin1String(c.grid), [&](QWidget* w) {
                                                 auto* dlg = static_cast<CLineItemGridDialog*>(w);
                                                 c.fill(dlg);
                                                 LineItemShot(dlg,
                                                         QStringLiteral("late-grid-") + c.name);
                                                 NoLayoutFaults(dlg);
                                                 LineItemClick(dlg->GetDlgItem(c.ok));
                                             }}});
                LineItemClick(button);
                QTRY_VERIFY(script.Done());
                QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(" | ")));
            }
            // The rows after the approval, then the update of the stored
            // sale carrying their count.
            QStringList items, updates;
            for (const QString& l : EngineRequests(program.Log()).mid(before)) {
                if (l.startsWith(QLatin1String("\"P"))) items.append(l);
                if (l.startsWith(QLatin1String("\"TU\""))) updates.append(l);
            }
            QCOMPARE(items, c.items);
            QCOMPARE(updates.size(), 1);
            QCOMPARE(GetQuotedField(updates.at(0), 6, false), QLatin1String(c.count));
            // The update names the stored sale by its stored date and time.
            const LineItemStoredSale stored =
                LineItemFindStoredSale(program.demo.path(), QLatin1String(c.amount));
            QVERIFY2(!stored.answer.isEmpty(), c.name);
            QCOMPARE(GetQuotedField(updates.at(0), 7, false),
                     "<TS>" + GetQuotedField(stored.answer, 0, false) + "/" +
                         GetQuotedField(stored.answer, 1, false));
            // The engine took every row and the update: nothing it was sent
            // was refused, the stored sale now carries the count of its rows,
            // and the panel's last line says the update was done.
            const QString log = LineItemLogFrom(program.Log(), logAt);
            QStringList said;
            for (const QString& l : log.split('\n'))
                if (l.contains(QLatin1String("INVALID")) || l.mid(9).startsWith('"'))
                    said.append(l);
            QVERIFY2(!log.contains(QLatin1String("INVALID REQUEST")), qPrintable(said.join('\n')));
            QVERIFY2(program.app->m_strLastAnswer.trimmed().startsWith('Y'),
                     qPrintable(program.app->m_strLastAnswer));
            QCOMPARE(GetQuotedField(stored.request, 6, false), QLatin1String(c.count));
            QCOMPARE(View()->m_pResponse->Text().split('\n').last(),
                     ResString(14659) + ResString(11382));
            QVERIFY(!button->isEnabled());
            QCOMPARE(program.frame->focusWidget(), View()->m_btnClear);
            LineItemShot(program.frame, QStringLiteral("late-sent-") + c.name);
        }
    }

    // The windows live while a request waits for the engine, so the clerk's
    // click on the line-item button can come while the hourly check's
    // request is under way: the engine takes one request at a time, and the
    // rows and the count go once the check is done instead of being refused.
    void clickWhileHourlyCheckRuns() {
        ClearPage();
        KeyCard(QLatin1String(kLineItemPurchaseVisa));
        Type("AMT", QStringLiteral("32.00"));
        {
            testsupport::ModalCloser closer;
            LineItemClick(View()->m_btnSend);
        }
        QVERIFY2(View()->m_strLastAnswer.startsWith('Q'), qPrintable(View()->m_strLastAnswer));
        QPushButton* button = Page()->LineItemButton();
        QVERIFY(button->isEnabled());
        shown.clear();
        const qsizetype before = EngineRequests(program.Log()).size();
        bool checkRunningAtClick = false;
        testsupport::Script script({{"nvx::CVisaGridDialog", [&](QWidget* w) {
                                         auto* dlg = static_cast<CLineItemGridDialog*>(w);
                                         LineItemFillVisaRows(dlg);
                                         LineItemClick(dlg->GetDlgItem(10029));
                                     }}});
        // The click is the first thing the check's wait for the windows
        // delivers.
        QMetaObject::invokeMethod(
            button,
            [&, button] {
                checkRunningAtClick = program.app->IsRequestRunning();
                LineItemClick(button);
            },
            Qt::QueuedConnection);
        program.frame->m_nLastHour = -1;
        program.frame->OnHourlyCheck();
        QVERIFY(checkRunningAtClick);
        QTRY_VERIFY(script.Done());
        QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(" | ")));

        auto sent = [&] { return EngineRequests(program.Log()).mid(before); };
        auto updateAt = [&](const QStringList& lines) {
            for (qsizetype i = 0; i < lines.size(); ++i)
                if (lines[i].startsWith(QLatin1String("\"TU\""))) return i;
            return qsizetype(-1);
        };
        // A wait on the clock, not on a count of polls: reading the whole
        // engine log takes long on a loaded machine.
        QDeadlineTimer deadline(60000);
        while (updateAt(sent()) < 0 && !deadline.hasExpired()) QTest::qWait(100);
        const QStringList lines = sent();
        const qsizetype check = lines.indexOf(QStringLiteral(R"("M0","","")"));
        QStringList items;
        qsizetype firstItem = -1;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(QLatin1String("\"P"))) {
                if (firstItem < 0) firstItem = i;
                items.append(lines[i]);
            }
        const qsizetype update = updateAt(lines);
        // The check first, then the rows, then the update with their count.
        QVERIFY2(check >= 0 && firstItem > check && update > firstItem, qPrintable(lines.join(" | ")));
        QCOMPARE(items, (QStringList{
                            "\"P0\",\"PROD1\",\"Widget's\",\"3\",\"Box\",\"2.5000\",\"0.00\",\"1750\"",
                            "\"P0\",\"PROD2\",\"Gadget\",\"2\",\"Bag\",\"4.0000\",\"0.00\",\"000\""}));
        QCOMPARE(std::count_if(lines.begin(), lines.end(),
                               [](const QString& l) { return l.startsWith(QLatin1String("\"TU\"")); }),
                 1);
        QCOMPARE(GetQuotedField(lines.at(update), 6, false), QStringLiteral(" 2"));
        // Nothing was refused, and the stored sale carries the count.
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        QCOMPARE(View()->m_pResponse->Text().split('\n').last(),
                     ResString(14659) + ResString(11382));
        QCOMPARE(GetQuotedField(
                     LineItemFindStoredSale(program.demo.path(), QStringLiteral("32.00")).request, 6,
                     false),
                 QStringLiteral(" 2"));
        QVERIFY(!button->isEnabled());
    }

    // A stored sale with line items taken for use from the batch search:
    // its rows come back into the view's list, as the sale's page shows
    // it again.
    void storedSaleBringsItsItems() {
        ClearPage();
        QVERIFY(program.frame->OnCommand(31890, 0));
        FindTransaction* dialog = FrameSearchDialog(*program.frame);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        auto click = [dialog](int id) { LineItemClick(dialog->GetDlgItem(id)); };
        // The sales of the tests before: rows entered before the sale was
        // sent, and rows entered after its approval, which followed the
        // stored sale. The list shows each row's total as the grid showed
        // it (goods less discount, VAT on the goods: 3 x 2.50 at 17.50 %
        // is 8.81), and the grid opened on the list shows the same.
        const struct {
            const char* account;
            const char* amount;
            QStringList descriptions;
            QStringList quantities;
            QStringList totals;
            const char* grid;
            int totalColumn;
            int cancel;
        } cases[] = {
            // The batch keeps a quantity as a four-decimal figure.
            {"4485*",
             "20.00",
             {"Widget's", "Gadget"},
             {"3.0000", "2.0000"},
             {"8.81", "8.00"},
             "nvx::CVisaGridDialog",
             10,
             10228},
            {"4485*",
             "30.00",
             {"Widget's", "Gadget"},
             {"3.0000", "2.0000"},
             {"8.81", "8.00"},
             "nvx::CVisaGridDialog",
             10,
             10228},
            // The MasterCard line's amount is the unit cost times the
            // quantity.
            {"5550*", "31.00", {"Gadget"}, {"2.0000"}, {"8.00"}, "nvx::CMCGridDialog", 8, 10227},
        };
        for (const auto& c : cases) {
            if (!dialog->isVisible()) {
                QVERIFY(program.frame->OnCommand(31890, 0));
                QTRY_VERIFY(dialog->isVisible());
            }
            click(FindTransaction::IDC_CLEARCRITERIA);
            qobject_cast<QLineEdit*>(dialog->GetDlgItem(FindTransaction::IDC_FIRSTFIELD))
                ->setText(QLatin1String(c.account));
            qobject_cast<QLineEdit*>(dialog->GetDlgItem(FindTransaction::IDC_AMOUNT))
                ->setText(QLatin1String(c.amount));
            click(FindTransaction::IDC_FIND);
            CListCtrlEx* results = dialog->ResultList();
            QCOMPARE(results->topLevelItemCount(), 1);
            results->setCurrentItem(results->topLevelItem(0));
            click(FindTransaction::IDC_USE);
            QTRY_VERIFY(!dialog->isVisible());
            QCOMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
            CListCtrlEx* list = View()->m_listLineItems;
            QStringList descriptions, quantities, totals;
            for (int r = 0; r < list->topLevelItemCount(); ++r) {
                descriptions.append(list->topLevelItem(r)->text(0));
                quantities.append(list->topLevelItem(r)->text(2));
                totals.append(list->topLevelItem(r)->text(9));
            }
            QCOMPARE(descriptions, c.descriptions);
            QCOMPARE(quantities, c.quantities);
            QCOMPARE(totals, c.totals);
            QVERIFY(list->isVisible());
            NoHeadingFaults(list);
            QVERIFY(Page()->LineItemButton()->isEnabled());
            LineItemShot(program.frame, QStringLiteral("stored-items-") + c.amount);
            {
                QStringList gridTotals;
                testsupport::Script script(
                    {{QLatin1String(c.grid), [&](QWidget* w) {
                          auto* dlg = static_cast<CLineItemGridDialog*>(w);
                          CLineItemGridWnd* grid = dlg->GetGrid();
                          for (int r = 1; r <= grid->RowCount(); ++r)
                              gridTotals.append(grid->CellValue(r, c.totalColumn));
                          LineItemShot(dlg, QStringLiteral("stored-grid-") + c.amount);
                          LineItemClick(dlg->GetDlgItem(c.cancel));
                      }}});
                LineItemClick(Page()->LineItemButton());
                QTRY_VERIFY(script.Done());
                QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(" | ")));
                QCOMPARE(gridTotals, c.totals);
            }
            ClearPage();
        }
    }

    // A MasterCard purchase card of processor "4" gets the MasterCard grid.
    void masterCardGridForAMasterCard() {
        ClearPage();
        KeyCard(QLatin1String(kLineItemPurchaseMasterCard));
        testsupport::Script script({{"nvx::CMCGridDialog", [&](QWidget* w) {
                                         auto* dlg = static_cast<CMCGridDialog*>(w);
                                         CLineItemGridWnd* grid = dlg->GetGrid();
                                         QVERIFY(grid);
                                         QCOMPARE(grid->columnCount(), 9);
                                         QCOMPARE(grid->CellValue(1, 4), QStringLiteral("none"));
                                         QCOMPARE(grid->CellValue(1, 6), QStringLiteral("Debit"));
                                         testsupport::LineItemPick(grid, 1, 2, "PROD2");
                                         // Whole quantities only: 2.5 is refused and the next OK
                                         // ignored.
                                         testsupport::LineItemEdit(grid, 1, 3, "2.5");
                                         QCOMPARE(shown, QStringList{ResString(14722)});
                                         shown.clear();
                                         LineItemShot(dlg, "mastercard-grid");
                                         NoLayoutFaults(dlg);
                                         LineItemClick(dlg->GetDlgItem(10028));
                                         QVERIFY(dlg->isVisible());
                                         LineItemClick(dlg->GetDlgItem(10227));
                                     }}});
        LineItemClick(Page()->LineItemButton());
        QTRY_VERIFY(script.Done());
        QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(" | ")));
        QCOMPARE(View()->m_listLineItems->topLevelItemCount(), 0);
    }

    // Clear ends an entry with its line items: the rows a purchase card's
    // grid gave, or those a stored sale took for use brought back, leave
    // the view, and the next customer's sale (a corporate MasterCard,
    // which takes no line items of its own) goes without them.
    void clearedItemsStayWithTheirEntry() {
        const struct {
            const char* road;
            int rows;
            const char* amount;
        } roads[] = {{"grid", 1, "41.00"}, {"stored sale", 2, "42.00"}};
        for (const auto& r : roads) {
            ClearPage();
            if (QLatin1String(r.road) == QLatin1String("grid")) {
                KeyCard(QLatin1String(kLineItemPurchaseMasterCard));
                testsupport::Script script({{"nvx::CMCGridDialog", [&](QWidget* w) {
                                                 auto* dlg = static_cast<CLineItemGridDialog*>(w);
                                                 LineItemFillMasterCardRow(dlg);
                                                 LineItemClick(dlg->GetDlgItem(10028));
                                             }}});
                LineItemClick(Page()->LineItemButton());
                QTRY_VERIFY(script.Done());
                QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(" | ")));
            } else {
                // Transactions > Find: the Visa sale stored with its two rows,
                // taken for use.
                QAction* find = program.frame->FindMenuItem(31890);
                QVERIFY(find);
                find->trigger();
                FindTransaction* dialog = FrameSearchDialog(*program.frame);
                QVERIFY(dialog);
                QTRY_VERIFY(dialog->isVisible());
                LineItemClick(dialog->GetDlgItem(FindTransaction::IDC_CLEARCRITERIA));
                qobject_cast<QLineEdit*>(dialog->GetDlgItem(FindTransaction::IDC_FIRSTFIELD))
                    ->setText(QStringLiteral("4485*"));
                qobject_cast<QLineEdit*>(dialog->GetDlgItem(FindTransaction::IDC_AMOUNT))
                    ->setText(QStringLiteral("20.00"));
                LineItemClick(dialog->GetDlgItem(FindTransaction::IDC_FIND));
                QCOMPARE(dialog->ResultList()->topLevelItemCount(), 1);
                dialog->ResultList()->setCurrentItem(dialog->ResultList()->topLevelItem(0));
                LineItemClick(dialog->GetDlgItem(FindTransaction::IDC_USE));
                QTRY_VERIFY(!dialog->isVisible());
            }
            QCOMPARE(View()->m_listLineItems->topLevelItemCount(), r.rows);
            QVERIFY(View()->m_listLineItems->isVisible());

            // Clear, as the clerk clicks it (the window active again once
            // the grid or the search has gone).
            program.frame->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(program.frame, 30000));
            LineItemClick(View()->m_btnClear);
            QTRY_VERIFY(View()->m_btnSend->isEnabled());
            QVERIFY2(View()->m_listLineItems->topLevelItemCount() == 0, r.road);
            QVERIFY2(!View()->m_listLineItems->isVisible(), r.road);
            QVERIFY2(View()->m_listCredit->isVisible(), r.road);

            // The next customer's sale.
            shown.clear();
            Type("ACT", QLatin1String(kLineItemCorporateMasterCard));
            Type("EXP", QStringLiteral("12/30"));
            Type("AMT", QLatin1String(r.amount));
            QVERIFY(!Page()->LineItemButton()->isEnabled());
            const int before = static_cast<int>(EngineRequests(program.Log()).size());
            {
                // The commercial data asked after the approval is not what
                // this test looks at.
                testsupport::ModalCloser closer;
                LineItemClick(View()->m_btnSend);
            }
            const QString answer = View()->m_strLastAnswer;
            // Approved, at the corporate card's level.
            QVERIFY2(
                !answer.isEmpty() && QByteArrayLiteral("YQBC").contains(answer.at(0).toLatin1()),
                qPrintable(answer));
            QStringList items;
            for (const QString& l : EngineRequests(program.Log()).mid(before))
                if (l.startsWith(QLatin1String("\"P"))) items.append(l);
            QVERIFY2(items.isEmpty(), qPrintable(QLatin1String(r.road) + ": " + items.join(" | ")));
            QVERIFY2(!LineItemFindStoredSale(program.demo.path(), QLatin1String(r.amount))
                          .request.isEmpty(),
                     r.road);
        }
    }

    // Line items belong to the page and the card they were entered for: the
    // Visa grid's rows entered on the Sale page leave with it when the clerk
    // goes to the Return tab, where a corporate MasterCard (which takes no
    // line items) goes without them: no count, no "P0". Back on the Sale
    // tab, its rows are there again.
    void itemsStayWithTheirPage() {
        ClearPage();
        CTabCtrl* tabs = View()->m_tabCredit;
        QVERIFY(tabs);
        int returnTab = -1;
        for (int i = 0; i < tabs->GetItemCount(); ++i)
            if (View()->GetTabTransactionCode(i) == QLatin1String("C3")) returnTab = i;
        QVERIFY(returnTab > 0);
        KeyCard(QLatin1String(kLineItemPurchaseVisa));
        Type("AMT", QStringLiteral("43.00"));
        {
            testsupport::Script script({{"nvx::CVisaGridDialog", [&](QWidget* w) {
                                             auto* dlg = static_cast<CLineItemGridDialog*>(w);
                                             LineItemFillVisaRows(dlg);
                                             LineItemClick(dlg->GetDlgItem(10029));
                                         }}});
            LineItemClick(Page()->LineItemButton());
            QTRY_VERIFY(script.Done());
            QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(" | ")));
        }
        QCOMPARE(View()->m_listLineItems->topLevelItemCount(), 2);
        TransactionDialog* sale = Page();
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame, 30000));

        // The Return tab: the Sale's rows are not in its list.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(returnTab).center());
        QTRY_VERIFY(Page() && Page()->Transaction()->code == QLatin1String("C3"));
        QCOMPARE(View()->m_listLineItems->topLevelItemCount(), 0);
        Type("ACT", QLatin1String(kLineItemCorporateMasterCard));
        Type("EXP", QStringLiteral("12/30"));
        Type("AMT", QStringLiteral("44.00"));
        QVERIFY(!Page()->LineItemButton()->isEnabled());
        const int before = static_cast<int>(EngineRequests(program.Log()).size());
        {
            testsupport::ModalCloser closer;
            LineItemClick(View()->m_btnSend);
        }
        const QString sent = View()->GetLastRequest().trimmed();
        QVERIFY2(sent.startsWith(QLatin1String("\"C3\",\"") + kLineItemCorporateMasterCard),
                 qPrintable(sent));
        QVERIFY2(GetQuotedField(sent, 6, false) != QLatin1String(" 2"), qPrintable(sent));
        QStringList items;
        for (const QString& l : EngineRequests(program.Log()).mid(before))
            if (l.startsWith(QLatin1String("\"P"))) items.append(l);
        QVERIFY2(items.isEmpty(), qPrintable(items.join(" | ")));

        // Back on the Sale tab: its rows, for its card.
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame, 30000));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        QTRY_COMPARE(Page(), sale);
        QCOMPARE(View()->m_listLineItems->topLevelItemCount(), 2);
        QVERIFY(View()->m_listLineItems->isVisible());
        QCOMPARE(View()->m_listLineItems->topLevelItem(0)->text(0), QStringLiteral("Widget's"));
        ClearPage();
        QCOMPARE(View()->m_listLineItems->topLevelItemCount(), 0);
    }

    // Processor "I" with the card server at work: items already entered
    // for the sale are changed only when the clerk says so; without the
    // card server the grid opens at once.
    void questionBeforeChangingEnteredItems() {
        QCOMPARE(View()->BuildTransactionForms('P', 'I', '-', '-'), 1);
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        View()->SelectTab(0);
        QVERIFY(Page() && Page()->LineItemButton());
        // The card server program of the working directory, started as the
        // program starts it.
        const QString vasko = program.demo.path() + "/Vasko";
        QVERIFY(QDir().mkpath(vasko));
        QVERIFY(QFile::link(QStringLiteral(NVX_SPOOL_PEER), vasko + "/vasko"));
        QFile props(vasko + "/vasko.properties");
        QVERIFY(props.open(QIODevice::WriteOnly | QIODevice::Truncate));
        props.write("[Engine]\nVaskoIP=localhost\n");
        props.close();
        program.app->m_bStartCardServer = 1;
        program.app->StartVaskoServer();
        QVERIFY(program.app->m_bCardServerStarted);
        QVERIFY(!program.frame->m_bOfflineMode);

        const struct {
            bool serverStarted;
            int answer;
            bool asked;
            bool gridOpens;
        } cases[] = {{true, BoxCancel, true, false},
                     {true, BoxOk, true, true},
                     {false, BoxCancel, false, true}};
        for (const auto& c : cases) {
            if (!c.serverStarted && program.app->m_bCardServerStarted)
                program.app->StopVaskoServer();
            QCOMPARE(program.app->m_bCardServerStarted != 0, c.serverStarted);
            ClearPage();
            KeyCard(QLatin1String(kLineItemPurchaseVisa));
            {
                testsupport::Script script({{"nvx::CVisaGridDialog", [&](QWidget* w) {
                                                 auto* dlg = static_cast<CVisaGridDialog*>(w);
                                                 testsupport::LineItemPick(dlg->GetGrid(), 1, 2,
                                                                           "PROD1");
                                                 LineItemClick(dlg->GetDlgItem(10029));
                                             }}});
                LineItemClick(Page()->LineItemButton());
                QTRY_VERIFY(script.Done());
                QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(" | ")));
            }
            QCOMPARE(View()->m_listLineItems->topLevelItemCount(), 1);
            QVERIFY(shown.isEmpty());
            okCancelAnswer = c.answer;
            bool opened = false;
            {
                std::deque<testsupport::Step> steps;
                if (c.gridOpens)
                    steps.push_back({"nvx::CVisaGridDialog", [&](QWidget* w) {
                                         auto* dlg = static_cast<CVisaGridDialog*>(w);
                                         opened = true;
                                         // The rows entered before come back.
                                         QCOMPARE(dlg->GetGrid()->RowCount(), 1);
                                         QCOMPARE(dlg->GetGrid()->CellValue(1, 1),
                                                  QStringLiteral("Widget's"));
                                         LineItemClick(dlg->GetDlgItem(10228));
                                     }});
                testsupport::Script script(std::move(steps));
                LineItemClick(Page()->LineItemButton());
                QTRY_VERIFY(script.Done());
                QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(" | ")));
            }
            okCancelAnswer = BoxOk;
            QCOMPARE(opened, c.gridOpens);
            QCOMPARE(shown, c.asked ? QStringList{ResString(14723)} : QStringList{});
            QCOMPARE(View()->m_listLineItems->topLevelItemCount(), 1);
        }
    }
};

NVX_ENGINE_QTEST(LineItemEntryTest);

#include "test_line_item_entry.moc"
