// The batch search on the started program: a fresh demonstration copy in
// training, whose engine a real "I1" started. Sales go to the engine
// through the program's request wrapper; the clerk opens the search from
// the frame's find command, searches by the criteria the credit forms
// give, sorts the found transactions and voids one of them from the
// follow-up menu; the void goes through the engine and the batch shows it.
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "app/check_list.h"
#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/list_ctrl_ex.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/search_hosting.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "search/dynamic_list.h"
#include "search/find_transaction.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;
using testsupport::EngineRequests;

namespace {

// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kTestWallSeconds = 1781524800;

QString Sale(const char* account, const char* amount) {
    return QStringLiteral("\"C1\",\"%1\",\"3012\",\"%2\",\"\",\"\"\n")
        .arg(QLatin1String(account), QLatin1String(amount));
}

}  // namespace

class SearchAcceptanceTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kTestWallSeconds};
    testsupport::StartedProgram program;
    FindTransaction* dialog = nullptr;

    CNVXgui32View* View() { return program.view; }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(dialog->GetDlgItem(id)); }
    void Click(int id) {
        auto* b = qobject_cast<QPushButton*>(dialog->GetDlgItem(id));
        QVERIFY2(b && b->isEnabled(), qPrintable(QString::number(id)));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    int Column(const QString& label) {
        CListCtrlEx* list = dialog->ResultList();
        for (int c = 0; c < list->columnCount(); ++c)
            if (list->headerItem()->text(c) == label) return c;
        return -1;
    }
    QStringList ColumnTexts(const QString& label) {
        QStringList texts;
        const int c = Column(label);
        CListCtrlEx* list = dialog->ResultList();
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            texts.append(c < 0 ? QString() : list->topLevelItem(r)->text(c));
        return texts;
    }
    // A search with the first-field and amount criteria and all types.
    void Search(const QString& first, const QString& amount) {
        Click(FindTransaction::IDC_CLEARCRITERIA);
        Edit(FindTransaction::IDC_FIRSTFIELD)->setText(first);
        Edit(FindTransaction::IDC_AMOUNT)->setText(amount);
        Click(FindTransaction::IDC_FIND);
    }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY(program.Start());
        View()->m_nReceiptCopies = 0;
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        QTRY_VERIFY(View()->GetCurrentTransactionDialog());
        QCOMPARE(View()->m_nPaymentType, int(CNVXgui32View::kCredit));
        for (auto [account, amount] :
             {std::pair{"4111111111111111", "10.00"}, std::pair{"5500000000000004", "25.00"},
              std::pair{"4111111111111111", "7.50"}}) {
            QString answer;
            QCOMPARE(
                program.app->ProcessRequest(Sale(account, amount), answer, 255, true, false, false),
                0);
            QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        }
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    // The frame's find command opens the window with the credit forms'
    // criteria: the account is the demonstration form's first field.
    void findCommandOpensTheSearch() {
        QVERIFY(program.frame->OnCommand(31890, 0));
        dialog = FrameSearchDialog(*program.frame);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), ResString(11900));
        QCOMPARE(GetControlText(dialog->GetDlgItem(FindTransaction::IDC_FIRSTLABEL), 255),
                 QStringLiteral("Account Number"));
        // The training batch files of the engine's card letters.
        QVERIFY(!dialog->Search().files.isEmpty());
        for (const QString& f : dialog->Search().files)
            QVERIFY2(f.startsWith(program.demo.path() + "/nortrai") && f.endsWith(".000"),
                     qPrintable(f));
    }

    // Criteria find their sales; the status shows the stored date and time.
    void searchByTheFormsCriteria() {
        QVERIFY(dialog);
        const struct {
            const char* first;
            const char* amount;
            QStringList amounts;
        } cases[] = {
            {"4111*", "", {"10.00", "7.50"}},       {"", "25.00", {"25.00"}},
            {"4111111111111111", "7.50", {"7.50"}}, {"55*", "10.00", {}},
            {"", "", {"10.00", "25.00", "7.50"}},
        };
        for (const auto& c : cases) {
            Search(QLatin1String(c.first), QLatin1String(c.amount));
            QStringList found = ColumnTexts(QStringLiteral("Amount"));
            std::sort(found.begin(), found.end());
            QStringList expected = c.amounts;
            std::sort(expected.begin(), expected.end());
            QVERIFY2(found == expected,
                     qPrintable(QString(c.first) + "/" + c.amount + ": " + found.join(' ')));
            for (const QString& status : ColumnTexts(ResString(11585)))
                QVERIFY2(status.startsWith(ResString(12010) + "  ") && status.contains(':'),
                         qPrintable(status));
            for (const QString& name : ColumnTexts(ResString(16423)))
                QCOMPARE(name, QStringLiteral("Sale"));
        }
        // The account is shown to its last four digits, the expiry as
        // month/year.
        Search(QStringLiteral("55*"), QString());
        QCOMPARE(ColumnTexts(QStringLiteral("Account Number")), QStringList{"XXXX0004"});
        QCOMPARE(ColumnTexts(QStringLiteral("Expiration Date (mm/yy)")), QStringList{"12/30"});
    }

    // A header click sorts by the column's kind; the same click again turns
    // the order round.
    void sortingByAColumn() {
        Search(QString(), QString());
        CListCtrlEx* list = dialog->ResultList();
        const int amount = Column(QStringLiteral("Amount"));
        QVERIFY(amount >= 2);
        list->OnColumnClick(amount);
        QCOMPARE(ColumnTexts(QStringLiteral("Amount")), QStringList({"7.50", "10.00", "25.00"}));
        list->OnColumnClick(amount);
        QCOMPARE(ColumnTexts(QStringLiteral("Amount")), QStringList({"25.00", "10.00", "7.50"}));
        // The picture of the window with its rows.
        QVERIFY(dialog->grab().save(testsupport::OutputFile("find_transaction.png")));
    }

    // The view's list of the open batch masks the card numbers; a double
    // click on a row opens the search with that row's values, the masked
    // number's last four digits looked for at the end.
    void transactionListMasksCards() {
        dialog->ShowDialog(false, nullptr);
        CDynamicListCtrl list;
        list.SetupColumns(0, FrameSearchHost(*program.frame));
        QCOMPARE(list.topLevelItemCount(), 3);
        int column = -1;
        for (int c = 0; c < list.columnCount(); ++c)
            if (list.headerItem()->text(c) == QStringLiteral("Account Number")) column = c;
        QVERIFY(column >= 2);
        QStringList accounts;
        int mastercard = -1;
        for (int r = 0; r < list.topLevelItemCount(); ++r) {
            accounts.append(list.topLevelItem(r)->text(column));
            if (accounts.last().endsWith(QLatin1String("0004"))) mastercard = r;
        }
        accounts.sort();
        QCOMPARE(accounts,
                 QStringList({"XXXX0004", "XXXX1111", "XXXX1111"}));
        // The last lines belong to the newest batch file's last sale.
        QVERIFY2(list.LastRequestLine().startsWith(QLatin1String("\"C1\"")),
                 qPrintable(list.LastRequestLine()));

        list.setCurrentItem(list.topLevelItem(mastercard));
        list.OnDoubleClick();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(Edit(FindTransaction::IDC_FIRSTFIELD)->text(), QStringLiteral("*0004"));
        Click(FindTransaction::IDC_FIND);
        QCOMPARE(ColumnTexts(QStringLiteral("Amount")), QStringList{"25.00"});
    }

    // The found sale of 10.00 is voided from the follow-up menu: the void
    // page takes the stored sale, the void goes through the engine with
    // the sale's stored date and time, and the next search lists it.
    void voidFromTheFollowUpMenu() {
        Search(QStringLiteral("4111*"), QStringLiteral("10.00"));
        CListCtrlEx* list = dialog->ResultList();
        QCOMPARE(list->topLevelItemCount(), 1);
        list->setCurrentItem(list->topLevelItem(0));
        QVERIFY(dialog->GetDlgItem(FindTransaction::IDC_FOLLOWUP)->isEnabled());
        QVERIFY(dialog->GetDlgItem(FindTransaction::IDC_REPRINT)->isEnabled());
        Click(FindTransaction::IDC_FOLLOWUP);
        QMenu* menu = dialog->FollowUpMenu();
        QVERIFY(menu);
        QStringList items;
        for (QAction* a : menu->actions()) items.append(a->text());
        QCOMPARE(items, QStringList{"Void"});
        menu->hide();
        const int before = static_cast<int>(EngineRequests(program.Log()).size());
        dialog->OnFollowUpCommand(0);
        QVERIFY(!dialog->isVisible());
        auto* page = qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
        QVERIFY(page);
        QCOMPARE(page->Transaction()->code, QStringLiteral("C2"));
        const QString stamp = View()->m_strTimeStamp;
        QVERIFY2(stamp.size() == 19, qPrintable(stamp));

        testsupport::RecordedBoxes boxes(BoxNo);
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QVERIFY2(boxes.Texts().isEmpty(), qPrintable(boxes.Texts().join(" | ")));
        QStringList voids;
        for (const QString& l : EngineRequests(program.Log()).mid(before))
            if (l.startsWith(QLatin1String("\"C2\""))) voids.append(l);
        QCOMPARE(voids.size(), 1);
        QVERIFY2(voids.at(0).contains(QStringLiteral("\"10.00\"")) &&
                     voids.at(0).contains("<TS>" + stamp),
                 qPrintable(voids.at(0)));
        QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));

        // The batch now holds the void.
        QVERIFY(program.frame->OnCommand(31890, 0));
        QTRY_VERIFY(dialog->isVisible());
        Search(QStringLiteral("4111*"), QStringLiteral("10.00"));
        QStringList names = ColumnTexts(ResString(16423));
        QVERIFY2(names.contains(QStringLiteral("Void")), qPrintable(names.join(' ')));
        dialog->ShowDialog(false, nullptr);
    }
};

NVX_ENGINE_QTEST(SearchAcceptanceTest);
#include "test_search_acceptance.moc"
