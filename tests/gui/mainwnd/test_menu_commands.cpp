// Every item of the menu bar on the started program, walked from the menus
// themselves: on the credit, debit and check pages each command is enabled
// exactly when its rule says so, an enabled command opens the window it
// stands for (clicked as a clerk clicks it), and one that opens none is seen
// at work; Exit closes the program. A menu item the table does not
// know fails the test, so a command added to the menus is added here.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "addons/installment_schedule.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "mainwnd/bars.h"
#include "mainwnd/form_view.h"
#include "mainwnd/installment_hosting.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// What the rules read.
struct State {
    int page = -1;
    bool forms[3] = {};
    char credit = '-', debit = '-';
    bool offline = false, remote = false, multi = false, batchEdit = false;
    // The form set holds a pre-authorization and its check-out.
    bool ship = false;
};

using Rule = std::function<bool(const State&)>;

bool Always(const State&) { return true; }
bool Never(const State&) { return false; }
bool BatchPage(const State& s) { return s.page >= 0 && s.page <= 2; }
bool CreditPage(const State& s) { return s.page == 0 && s.forms[0]; }

// One command of the menus: its rule, and the class of the window it opens
// ("" when it opens none; what it does then is another test's). Every
// command is held to its rule: a command disabled where its rule enables it
// fails the walk, however the command is served.
struct MenuRow {
    int id;
    Rule enabled;
    const char* opens;
};

const MenuRow kRows[] = {
    // File
    // The export and import window and the history search are plain
    // dialogs of the toolkit's class.
    // Imports go into the credit batch or the installment schedule.
    {31911, [](const State& s) { return (s.page == 0 || s.page == 3) && s.forms[0]; }, "QDialog"},
    {31912, BatchPage, "QDialog"},
    {31910, Always, "QPrintDialog"},
    {31913, Always, "QPrintDialog"},
    {57665, Always, ""},  // Exit: not clicked here
    // Edit: nothing to copy, cut, paste or undo while no edit has a
    // selection or a change.
    {57643, Never, ""},
    {57635, Never, ""},
    {57634, Never, ""},
    {57637, Never, ""},
    // View
    {59392, Always, ""},
    {59393, Always, ""},
    {31938, Always, ""},
    {31939, Always, ""},
    // Transactions
    {31770, [](const State& s) { return s.forms[0]; }, ""},
    {31771, [](const State& s) { return s.forms[1]; }, ""},
    {31772, [](const State& s) { return s.forms[2]; }, ""},
    {31890, CreditPage, "nvx::FindTransaction"},
    {31891, [](const State& s) { return CreditPage(s) && s.ship; }, "nvx::FindTransaction"},
    {31802, CreditPage, "QDialog"},
    {31832, [](const State& s) { return s.page >= 0 && s.page != 1; }, ""},
    {31773, [](const State& s) { return s.forms[0]; }, ""},
    // Ledger
    {31860, BatchPage, "nvx::CSettlementDlg"},
    {31798, BatchPage, "nvx::CTransmitDlg"},
    {31795, BatchPage, "nvx::CYmodemSendDlg"},
    {31790, BatchPage, "nvx::CResetBatchDlg"},
    {31791, [](const State& s) { return !s.offline && BatchPage(s); }, "nvx::CClearBatchDlg"},
    {31792, [](const State& s) { return !s.offline && BatchPage(s); }, "nvx::CDeleteBatchDlg"},
    {31810, [](const State& s) { return BatchPage(s) && s.forms[0]; }, "nvx::CCreditReportDlg"},
    {31811, [](const State& s) { return BatchPage(s) && s.forms[1]; }, "nvx::CDebitReportDlg"},
    {31812, [](const State& s) { return BatchPage(s) && s.forms[2]; }, "nvx::CCheckReportDlg"},
    {31813, BatchPage, "nvx::CSettlementReportDlg"},
    {32925, BatchPage, "nvx::CSettlementReportDlg"},
    {31814, BatchPage, "nvx::COfflineReportDlg"},
    {31815, BatchPage, "nvx::COfflineReportDlg"},
    // The items some processors' forms add.
    {31862, BatchPage, ""},
    {31863, BatchPage, ""},
    {31865,
     [](const State& s) {
         return (s.page == 0 && (s.credit == '^' || s.credit == 'z')) ||
                (s.page == 1 && (s.debit == '^' || s.debit == 'z'));
     },
     "nvx::CDiagTestDlg"},
    {31866,
     [](const State& s) {
         return (s.page == 0 && (s.credit == '^' || s.credit == 'a')) ||
                (s.page == 1 && (s.debit == '^' || s.debit == 'z'));
     },
     ""},
    {31867, [](const State& s) { return s.page == 0 && s.credit == '^'; }, ""},
    {31868, [](const State& s) { return s.page == 0 && s.credit == 'W'; },
     "nvx::NVXWellsChainTotalsDlg"},
    {31869, [](const State& s) { return s.page == 0 && s.credit == 'G'; }, "nvx::NVXEfsTotalsDlg"},
    {31870, [](const State& s) { return s.page == 0 && s.credit == 'G'; }, "nvx::NVXEfsTotalsDlg"},
    {31804, Always, "nvx::CCustomerdb"},
    {32922, Always, "nvx::NXPropertySheet"},
    {31805,
     [](const State& s) {
         return (s.page == 0 || s.page == 1) && s.forms[1] &&
                (s.page == 0 ? s.credit : s.debit) == 'Q';
     },
     ""},
    {31892, [](const State& s) { return s.batchEdit; }, ""},
    {31893, [](const State& s) { return s.batchEdit; }, ""},
    {31894, [](const State& s) { return s.batchEdit; }, ""},
    // No approval on the panel yet.
    {31895, Never, ""},
    // Setup
    {31907, Always, "nvx::NXPropertySheet"},
    {31908, [](const State& s) { return s.forms[0] || s.forms[1] || s.forms[2]; },
     "nvx::NVXSelectXactionDlg"},
    {31803, Always, "nvx::CPagePasswords"},
    {32923, Always, "nvx::NXPropertySheet"},
    {31796, [](const State& s) { return s.multi; }, "nvx::CSwitchMerchDlg"},
    {31932, [](const State& s) { return s.multi; }, ""},
    {31797, [](const State& s) { return s.remote; }, ""},
    {31914, [](const State& s) { return s.ship && s.page >= 0; }, ""},
    {31864, [](const State& s) { return s.page == 1 && s.debit == 'E'; }, ""},
    // Help
    {57670, Always, "nvx::CHelpTopics"},
    {31937, Always, "nvx::CTipDlg"},
    {57664, Always, "nvx::CAboutDlg"},
};

const MenuRow* RowOf(int id) {
    for (const MenuRow& r : kRows)
        if (r.id == id) return &r;
    return nullptr;
}

}  // namespace

class MenuCommandsTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

    CMainFrame* Frame() const { return program.frame; }
    CNVXgui32View* View() const { return program.view; }

    State Now() const {
        State s;
        s.page = View()->m_nPaymentType;
        for (int i = 0; i < 3; ++i) s.forms[i] = View()->m_pForms[i] != nullptr;
        s.credit = View()->m_chCreditProcessor;
        s.debit = View()->m_chDebitProcessor;
        s.offline = Frame()->m_bOfflineMode;
        s.remote = Frame()->m_bRemoteMode;
        s.multi = Frame()->m_bMultiMerchant;
        s.ship = View()->m_bShipEnabled != 0;
        s.batchEdit = Frame()->m_bBatchEditMode;
        return s;
    }

    // The command items of the menu bar, in menu order.
    QList<QAction*> MenuItems() const {
        QList<QAction*> items;
        QList<QMenu*> pending;
        for (QAction* a : Frame()->menuBar()->actions())
            if (a->menu()) pending.append(a->menu());
        while (!pending.isEmpty()) {
            QMenu* m = pending.takeFirst();
            for (QAction* a : m->actions()) {
                if (a->menu())
                    pending.append(a->menu());
                else if (!a->isSeparator())
                    items.append(a);
            }
        }
        return items;
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.Start());
        Frame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Frame()));
        QTRY_VERIFY(View()->GetCurrentTransactionDialog());
    }

    // Every item is in the table and follows its rule on each page: the
    // merchant takes debit cards typed in (processor Q) and guaranteed
    // checks (processor T) as well, so that no page goes unwalked; the
    // demonstration's own forms come back afterwards.
    void enabledByTheirRules() {
        const char debit = View()->m_chDebitProcessor, check = View()->m_chCheckProcessor;
        QCOMPARE(View()->BuildTransactionForms(View()->m_chIndustry, View()->m_chCreditProcessor, 'Q', 'T'), 1);
        // The forms' items are made anew with the forms.
        const QList<QAction*> items = MenuItems();
        QVERIFY(items.size() > 40);
        for (int page : {CNVXgui32View::kCredit, CNVXgui32View::kDebit, CNVXgui32View::kCheck}) {
            QVERIFY2(View()->m_pForms[page], qPrintable(QString::number(page)));
            View()->SelectPaymentType(page);
            View()->SelectTab(0);
            // No edit holds a selection or a change.
            View()->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(View()->hasFocus());
            Frame()->UpdateCommandUI();
            const State s = Now();
            for (QAction* a : items) {
                const int id = a->data().toInt();
                const MenuRow* row = RowOf(id);
                QVERIFY2(row, qPrintable(QStringLiteral("menu item %1 \"%2\" has no row")
                                             .arg(id)
                                             .arg(a->text())));
                const QString what = QStringLiteral("page %1, %2 \"%3\"").arg(page).arg(id).arg(a->text());
                const bool expected = row->enabled(s);
                QVERIFY2(a->isEnabled() == expected, qPrintable(what));
            }
        }
        QCOMPARE(View()->BuildTransactionForms(View()->m_chIndustry, View()->m_chCreditProcessor, debit, check), 1);
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        View()->SelectTab(0);
    }

    // The Edit menu follows the focused edit: with a selection, Copy and
    // Cut are enabled, and Copy from the menu puts the selection on the
    // clipboard; without one they are disabled.
    void editCommandsFollowTheFocusedEdit() {
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        View()->SelectTab(0);
        auto* page = View()->GetCurrentTransactionDialog();
        QWidget* account = nullptr;
        for (auto& f : qobject_cast<TransactionDialog*>(page)->Transaction()->fields)
            if (f && f->tag == "ACT") account = f->controlWindow;
        auto* edit = qobject_cast<QLineEdit*>(account);
        QVERIFY(edit);
        testsupport::TypeIntoField(edit, "ACT", QStringLiteral("4111"));
        QApplication::clipboard()->clear();
        const struct {
            bool select;
            bool enabled;
        } cases[] = {{true, true}, {false, false}};
        for (const auto& c : cases) {
            edit->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(edit->hasFocus());
            if (c.select)
                edit->selectAll();
            else
                edit->deselect();
            Frame()->UpdateCommandUI();
            for (int id : {57634, 57635})
                QVERIFY2(Frame()->FindMenuItem(id)->isEnabled() == c.enabled,
                         qPrintable(QString::number(id)));
            if (c.enabled) {
                Frame()->FindMenuItem(57634)->trigger();
                QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("4111"));
                QCOMPARE(edit->text(), QStringLiteral("4111"));
            }
        }
        View()->OnClear();
    }

    // An enabled command that stands for a window opens that window.
    void enabledCommandsOpenTheirWindows() {
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        View()->SelectTab(0);
        testsupport::RecordedBoxes boxes;
        for (QAction* a : MenuItems()) {
            const MenuRow* row = RowOf(a->data().toInt());
            QVERIFY(row);
            if (QLatin1String(row->opens).isEmpty()) continue;
            Frame()->UpdateCommandUI();
            if (!a->isEnabled()) {
                QVERIFY2(!row->enabled(Now()), qPrintable(a->text()));
                continue;
            }
            QStringList opened;
            {
                testsupport::ModalCloser closer([&opened](QWidget* modal) {
                    opened.append(QString::fromLatin1(modal->metaObject()->className()));
                    if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
                });
                a->trigger();
                QCoreApplication::processEvents();
            }
            // A window that stays open beside the program counts too.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != Frame() && w->isVisible() && !qobject_cast<QMenu*>(w)) {
                    opened.append(QString::fromLatin1(w->metaObject()->className()));
                    w->hide();
                }
            QVERIFY2(opened.contains(QLatin1String(row->opens)),
                     qPrintable(a->text() + ": " + opened.join(", ")));
        }
        QVERIFY2(boxes.Texts().isEmpty(), qPrintable(boxes.Texts().join(" | ")));
    }

    // An enabled command that opens no window of its own is seen at work:
    // a bar shown or hidden, a page chosen, a mode switched, the schedule
    // kept with the program's date format. A switch clicked twice is back
    // where it was. An enabled command the table below does not know fails
    // the walk; Exit is walked last, by the slot after this one.
    void enabledCommandsShowTheirEffect() {
        struct Effect {
            int id;
            std::function<void()> arrange;
            std::function<QString()> probe;
            std::function<QString(const QString& before)> after;
            bool toggles;
            int asks = 0;  // a command that asks first: its question, answered Cancel
        };
        auto flip = [](const QString& b) { return b == QLatin1String("1") ? QStringLiteral("0")
                                                                           : QStringLiteral("1"); };
        auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
        auto page = [this] { return QString::number(View()->m_nPaymentType); };
        // Another page in front first, so that choosing this one shows.
        auto from = [this](int other) {
            return [this, other] {
                View()->SelectPaymentType(View()->m_pForms[other] ? other
                                          : other == CNVXgui32View::kDebit ? CNVXgui32View::kInstallments
                                                                            : CNVXgui32View::kCredit);
            };
        };
        auto to = [](int type) { return [type](const QString&) { return QString::number(type); }; };
        InstallmentSchedule* schedule = ViewInstallmentSchedule(*View());
        const Effect effects[] = {
            {59392, nullptr, [this, flag] { return flag(Frame()->m_wndToolBar->isVisible()); }, flip, true},
            {59393, nullptr, [this, flag] { return flag(Frame()->m_wndStatusBar->isVisible()); }, flip,
             true},
            {31938, nullptr, [this, flag] { return flag(Frame()->m_bToolTips); }, flip, true},
            {31939, nullptr, [this, flag] { return flag(Frame()->m_bStatusHelp); }, flip, true},
            {31832, nullptr, [this, flag] { return flag(Frame()->m_bOfflineMode); }, flip, true},
            {31770, from(CNVXgui32View::kDebit), page, to(CNVXgui32View::kCredit), false},
            {31771, from(CNVXgui32View::kCredit), page, to(CNVXgui32View::kDebit), false},
            {31772, from(CNVXgui32View::kCredit), page, to(CNVXgui32View::kCheck), false},
            {31773, from(CNVXgui32View::kCredit), page, to(CNVXgui32View::kInstallments), false},
            // The schedule is written with the date format it was kept in,
            // then takes the program's.
            {31914, [schedule] { if (schedule) schedule->m_nDateFormat = 7; },
             [schedule] { return schedule ? QString::number(schedule->m_nDateFormat) : QString(); },
             [](const QString&) {
                 const int f = NvxApp() ? NvxApp()->m_nDateFormat : 0;
                 return QString::number(f >= 0 && f <= 2 ? f : 0);
             },
             false},
            // The totals inquiries ask before they go to the host; Cancel
            // sends nothing (the inquiries are walked with their dialogs).
            {31866, nullptr, nullptr, nullptr, false, 14717},
            {31867, nullptr, nullptr, nullptr, false, 14718},
        };
        auto effectOf = [&effects](int id) -> const Effect* {
            for (const Effect& e : effects)
                if (e.id == id) return &e;
            return nullptr;
        };
        testsupport::RecordedBoxes boxes(BoxCancel);
        QStringList walked, asked;
        for (QAction* a : MenuItems()) {
            const int id = a->data().toInt();
            const MenuRow* row = RowOf(id);
            QVERIFY(row);
            if (!QLatin1String(row->opens).isEmpty() || id == 57665) continue;
            View()->SelectPaymentType(CNVXgui32View::kCredit);
            View()->SelectTab(0);
            View()->setFocus(Qt::OtherFocusReason);
            Frame()->UpdateCommandUI();
            // A command is passed over only where its rule disables it.
            if (!a->isEnabled()) {
                QVERIFY2(!row->enabled(Now()), qPrintable(a->text() + " is disabled"));
                continue;
            }
            const Effect* e = effectOf(id);
            QVERIFY2(e, qPrintable(QStringLiteral("enabled command %1 \"%2\" has no effect to read")
                                       .arg(id)
                                       .arg(a->text())));
            if (e->arrange) e->arrange();
            Frame()->UpdateCommandUI();
            QVERIFY2(a->isEnabled(), qPrintable(a->text()));
            if (e->asks) {
                const qsizetype shown = boxes.boxes.size();
                const qsizetype sent = testsupport::EngineRequests(program.Log()).size();
                a->trigger();
                QCoreApplication::processEvents();
                QCOMPARE(boxes.Texts().mid(shown), QStringList{ResString(e->asks)});
                QCOMPARE(testsupport::EngineRequests(program.Log()).size(), sent);
                asked.append(ResString(e->asks));
                walked.append(QString::number(id));
                continue;
            }
            const QString before = e->probe();
            const QString expected = e->after(before);
            QVERIFY2(expected != before, qPrintable(a->text() + ": nothing to change from " + before));
            a->trigger();
            QCoreApplication::processEvents();
            QVERIFY2(e->probe() == expected,
                     qPrintable(a->text() + ": " + e->probe() + " instead of " + expected));
            if (e->toggles) {
                Frame()->UpdateCommandUI();
                a->trigger();
                QCoreApplication::processEvents();
                QVERIFY2(e->probe() == before, qPrintable(a->text() + ": not back"));
            }
            walked.append(QString::number(id));
        }
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        View()->SelectTab(0);
        // The switches and the credit page's commands are on every program
        // (storing the schedule needs a form set that ships).
        for (const char* id : {"59392", "59393", "31938", "31939", "31832", "31770", "31773"})
            QVERIFY2(walked.contains(QLatin1String(id)), id);
        QCOMPARE(boxes.Texts(), asked);
    }

    // File › Exit closes the program.
    void exitClosesTheProgram() {
        QAction* exit = Frame()->FindMenuItem(57665);
        QVERIFY(exit);
        Frame()->UpdateCommandUI();
        QVERIFY(exit->isEnabled());
        testsupport::ModalCloser closer;
        exit->trigger();
        QTRY_VERIFY(!Frame()->isVisible());
        QCOMPARE(closer.MessageTexts(), QStringList{});
    }
};

NVX_ENGINE_QTEST(MenuCommandsTest);

#include "test_menu_commands.moc"
