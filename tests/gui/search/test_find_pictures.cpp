// What Find Transaction and the transaction list show of the batch, on the
// started program: a fresh demonstration copy in training, whose engine a
// real "I1" started, on the offscreen platform's own screen of 800 x 600.
// Ctrl+F opens Find whole on that screen, its first criterion focused. A sale found there and
// voided through its follow-up menu reads "Voided" in the list, never "Referral"; Ctrl+F then shows
// the batch as the void left it, not the picture taken before it; and a sale made while Find stands
// open is listed once the clerk comes back to it.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include "app/check_list.h"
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

namespace {

// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kFindPicturesWallSeconds = 1781524800;

QString FindPicturesSale(const char* account, const char* amount) {
    return QStringLiteral("\"C1\",\"%1\",\"3012\",\"%2\",\"\",\"\"\n")
        .arg(QLatin1String(account), QLatin1String(amount));
}

}  // namespace

class FindPicturesTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kFindPicturesWallSeconds};
    testsupport::StartedProgram program;

    CNVXgui32View* View() { return program.view; }
    FindTransaction* Find() { return FrameSearchDialog(*program.frame); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(Find()->GetDlgItem(id)); }
    void Click(int id) {
        auto* b = qobject_cast<QPushButton*>(Find()->GetDlgItem(id));
        QVERIFY2(b && b->isEnabled(), qPrintable(QString::number(id)));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Ctrl+F where the clerk's focus is, in the main window.
    void CtrlF() {
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        QWidget* focus = program.frame->focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key_F, Qt::ControlModifier);
        QVERIFY2(Find()->isVisible(), focus->metaObject()->className());
    }
    // The found rows: transaction, status.
    QStringList Rows() {
        QStringList rows;
        CListCtrlEx* list = Find()->ResultList();
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            rows.append(list->topLevelItem(r)->text(1) + ": " +
                        list->topLevelItem(r)->text(0).section("  ", 0, 0));
        rows.sort();
        return rows;
    }
    void SearchFor(const char* first, const char* amount) {
        Click(FindTransaction::IDC_CLEARCRITERIA);
        Edit(FindTransaction::IDC_FIRSTFIELD)->setText(QLatin1String(first));
        Edit(FindTransaction::IDC_AMOUNT)->setText(QLatin1String(amount));
        Click(FindTransaction::IDC_FIND);
    }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY(program.Start());
        View()->m_nReceiptCopies = 0;
        program.frame->show();
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        QTRY_VERIFY(View()->GetCurrentTransactionDialog());
        for (auto [account, amount] :
             {std::pair{"4111111111111111", "10.00"}, std::pair{"5555555555554444", "25.00"}}) {
            QString answer;
            QCOMPARE(program.app->ProcessRequest(FindPicturesSale(account, amount), answer, 255,
                                                 true, false, false),
                     0);
            QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        }
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    // Ctrl+F: the first criterion has the focus, so the clerk types it at
    // once.
    void findStartsOnItsFirstCriterion() {
        CtrlF();
        QLineEdit* first = Edit(FindTransaction::IDC_FIRSTFIELD);
        QVERIFY(first);
        QTRY_VERIFY(first->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("4111*"));
        QCOMPARE(first->text(), QStringLiteral("4111*"));
        Click(FindTransaction::IDC_CLOSE);
    }

    // On a screen of 800 x 600 the whole window and every control of it
    // lie on the screen: the lists, the search modes, Help and Close.
    void findLiesWholeOnASmallScreen() {
        const QRect area = program.frame->screen()->availableGeometry();
        QVERIFY2(area.width() <= 800 && area.height() <= 600,
                 qPrintable(QStringLiteral("%1 x %2").arg(area.width()).arg(area.height())));
        CtrlF();
        QVERIFY2(area.contains(Find()->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3 x %4")
                                .arg(Find()->frameGeometry().x())
                                .arg(Find()->frameGeometry().y())
                                .arg(Find()->frameGeometry().width())
                                .arg(Find()->frameGeometry().height())));
        int controls = 0;
        for (QWidget* w : Find()->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->parentWidget() != Find()) continue;
            const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
            QVERIFY2(
                area.contains(global),
                qPrintable(w->metaObject()->className() + QStringLiteral(" ") + w->objectName() +
                           " " + QString::number(w->property("nvxControlId").toInt())));
            ++controls;
        }
        QVERIFY(controls > 20);
        for (int id : {FindTransaction::IDC_STATUSES, FindTransaction::IDC_FINDALL,
                       FindTransaction::IDC_ONEATATIME, FindTransaction::IDC_HELPBUTTON,
                       FindTransaction::IDC_CLOSE})
            QVERIFY2(Find()->GetDlgItem(id)->isVisible(), qPrintable(QString::number(id)));
        Find()->grab().save(
            testsupport::OutputFile(QStringLiteral("find_transaction_800x600.png")));
        Click(FindTransaction::IDC_CLOSE);
    }

    // Find > Follow-up > Void on the sale of 10.00, sent: the list reads
    // the voided sale "Voided"; Ctrl+F shows the batch as it is now (the
    // sale no longer approved, the void approved), not the rows found
    // before the void with their actions live.
    void aVoidedSaleAsItIsNow() {
        CtrlF();
        SearchFor("4111*", "10.00");
        QCOMPARE(Rows(), QStringList{"Sale: " + ResString(12010)});
        CListCtrlEx* list = Find()->ResultList();
        list->setCurrentItem(list->topLevelItem(0));
        Click(FindTransaction::IDC_FOLLOWUP);
        QMenu* menu = Find()->FollowUpMenu();
        QVERIFY(menu && !menu->actions().isEmpty());
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Void"));
        menu->actions().first()->trigger();
        menu->hide();
        QTRY_VERIFY(!Find()->isVisible());
        auto* page = qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
        QVERIFY(page && page->Transaction()->code == QLatin1String("C2"));
        {
            testsupport::RecordedBoxes boxes(BoxNo);
            QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
            QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));
        }

        // The transaction list: the sale voided, the void approved.
        CDynamicListCtrl* shown = View()->m_listCredit;
        QVERIFY(shown);
        QStringList statuses;
        for (int r = 0; r < shown->topLevelItemCount(); ++r)
            statuses.append(shown->topLevelItem(r)->text(0).section("  ", 0, 0));
        QCOMPARE(statuses.count(ResString(12014)), 1);
        QVERIFY2(!statuses.contains(ResString(12013)), qPrintable(statuses.join('|')));
        View()->grab().save(testsupport::OutputFile(QStringLiteral("transaction_list_voided.png")));

        // Clear, then Ctrl+F: the same search over the batch as the void
        // left it.
        QTest::mouseClick(View()->m_btnClear, Qt::LeftButton);
        CtrlF();
        QCOMPARE(Rows(), QStringList{"Void: " + ResString(12010)});
        list->setCurrentItem(list->topLevelItem(0));
        QVERIFY(!Find()->GetDlgItem(FindTransaction::IDC_FOLLOWUP)->isEnabled());
        // Every status: the sale is listed voided, never as a referral.
        Click(FindTransaction::IDC_NEWSEARCH);
        auto* statusList =
            qobject_cast<QListWidget*>(Find()->GetDlgItem(FindTransaction::IDC_STATUSES));
        for (int i = 0; i < statusList->count(); ++i)
            CCheckList::SetCheckState(statusList->item(i), 1);
        Click(FindTransaction::IDC_FIND);
        QCOMPARE(Rows(), QStringList({"Sale: " + ResString(12014), "Void: " + ResString(12010)}));
        for (int r = 0; r < list->topLevelItemCount(); ++r) {
            list->setCurrentItem(list->topLevelItem(r));
            // A voided sale's receipt can be printed again, but it has no
            // follow-up.
            if (list->topLevelItem(r)->text(1) == QLatin1String("Sale")) {
                QVERIFY(Find()->GetDlgItem(FindTransaction::IDC_REPRINT)->isEnabled());
                QVERIFY(!Find()->GetDlgItem(FindTransaction::IDC_FOLLOWUP)->isEnabled());
            }
        }
        Click(FindTransaction::IDC_CLOSE);
    }

    // Find stands open with its rows while the clerk makes another sale in
    // the main window: back in Find, the new sale is listed.
    void findOpenWhileTheBatchChanges() {
        CtrlF();
        SearchFor("5555*", "");
        QCOMPARE(Rows(), QStringList{"Sale: " + ResString(12010)});
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        QVERIFY(Find()->isVisible());
        QString answer;
        QCOMPARE(program.app->ProcessRequest(FindPicturesSale("5555555555554444", "31.00"), answer,
                                             255, true, false, false),
                 0);
        QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        Find()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Find()));
        // The activation reaches the window among the events waiting.
        for (int i = 0; i < 10 && Rows().size() < 2; ++i) QCoreApplication::processEvents();
        QCOMPARE(Rows(), QStringList({"Sale: " + ResString(12010), "Sale: " + ResString(12010)}));
        Click(FindTransaction::IDC_CLOSE);
    }
};

NVX_ENGINE_QTEST(FindPicturesTest);
#include "test_find_pictures.moc"
