// The frame's enabling rules as the clerk sees them: the menus are opened
// and their items read, over payment pages, processor codes, form sets and
// modes of the started demonstration.
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/window_fixture.h"
#include "support/qtest_main.h"

using namespace nvx;

// Starts the program once, then compares menu items with a table of expected states and sends one
// command twice to see its flag flip and return. The table test writes the view's and frame's
// fields directly and tells neither, so the states it reads are the ones found once ReadItem has
// opened the menus. Both tests share the one started program, and Qt Test runs them in declaration
// order, so the table test puts back the page, processors and forms it replaced before the toggle
// test uses them.
class FrameCommandTableTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

    // Opens every menu that holds the command and reads its item there.
    void ReadItem(int id, bool& enabled, bool& checked) {
        // A failed check in here leaves only this helper, so the caller's two flags keep the false
        // they started with.
        QAction* item = program.frame->FindMenuItem(id);
        QVERIFY2(item, qPrintable(QString::number(id)));
        auto* menu = qobject_cast<QMenu*>(item->parent());
        QVERIFY(menu);
        QList<QMenu*> chain;
        // Walks from the item's own menu outwards and prepends, so the outermost menu comes first;
        // the cast gives null at the first parent that is no menu, which ends the walk.
        for (QMenu* m = menu; m; m = qobject_cast<QMenu*>(m->parent())) chain.prepend(m);
        chain.first()->popup(QPoint(0, 0));
        for (int i = 1; i < chain.size(); ++i) chain[i]->popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // Read while the menus are still open, because popup() emits aboutToShow, where an item's
        // state can be brought up to date.
        enabled = item->isEnabled();
        checked = item->isCheckable() && item->isChecked();
        for (int i = static_cast<int>(chain.size()) - 1; i >= 0; --i) chain[i]->close();
    }

  private slots:
    // If this fails, Qt Test skips the test functions, so they can use program.frame and
    // program.view unchecked.
    void initTestCase() { QVERIFY(program.Start()); }

    void enablingTable() {
        CNVXgui32View* view = program.view;
        CMainFrame* frame = program.frame;
        const QList<int> commands = {31770, 31771, 31772, 31773, 31832, 31797,
                                     31798, 31860, 31864, 31938, 31939};
        // A command missing from a list must be disabled or unticked. On the credit page 31797 and
        // 31864 are in neither list, so both must be grey.
        struct Case {
            const char* name;
            int page;
            char credit, debit;
            bool forms[3];
            int remote, offline;
            QList<int> enabled;
            QList<int> checked;
        };
        // forms[0] decides 31770 and 31773 together, forms[1] decides 31771 and forms[2] 31772:
        // without credit forms the first two go grey while the others stay.
        const Case cases[] = {
            {"credit page", 0, 'Q', 'E', {true, true, true}, 0, 0,
             {31770, 31771, 31772, 31773, 31832, 31798, 31860, 31938, 31939}, {31770, 31938}},
            {"debit page, debit processor E, no check forms", 1, 'Q', 'E', {true, true, false}, 0, 0,
             {31770, 31771, 31773, 31798, 31860, 31864, 31938, 31939}, {31771, 31938}},
            {"debit page, other debit processor", 1, 'Q', 'Z', {true, true, true}, 0, 0,
             {31770, 31771, 31772, 31773, 31798, 31860, 31938, 31939}, {31771, 31938}},
            {"installments page, remote, offline", 3, 'Q', 'E', {true, false, false}, 1, 1,
             {31770, 31773, 31832, 31797, 31938, 31939}, {31773, 31832, 31938}},
            {"no credit forms", 2, 'Q', 'E', {false, true, true}, 0, 0,
             {31771, 31772, 31832, 31798, 31860, 31938, 31939}, {31772, 31938}},
            {"no page", -1, 'Q', 'E', {true, true, true}, 0, 0,
             {31770, 31771, 31772, 31773, 31938, 31939}, {31938}},
        };
        const int page = view->m_nPaymentType;
        const char credit = view->m_chCreditProcessor, debit = view->m_chDebitProcessor;
        std::unique_ptr<FormInfo> kept[3];
        // The view owns its forms through unique_ptr, so they are moved out here and must be moved
        // back at the end.
        for (int i = 0; i < 3; ++i) kept[i] = std::move(view->m_pForms[i]);
        for (const Case& c : cases) {
            for (int i = 0; i < 3; ++i)
                view->m_pForms[i] = c.forms[i] ? std::make_unique<FormInfo>() : nullptr;
            view->m_nPaymentType = c.page;
            view->m_chCreditProcessor = c.credit;
            view->m_chDebitProcessor = c.debit;
            frame->m_bRemoteMode = c.remote;
            frame->m_bOfflineMode = c.offline;
            // Same for every case, which is why 31938 is ticked in each row and 31939 in none.
            frame->m_bToolTips = 1;
            frame->m_bStatusHelp = 0;
            for (int id : commands) {
                bool enabled = false, checked = false;
                ReadItem(id, enabled, checked);
                const QString label = QString::fromLatin1(c.name) + " " + QString::number(id);
                QVERIFY2(enabled == c.enabled.contains(id), qPrintable(label + " enabled"));
                QVERIFY2(checked == c.checked.contains(id), qPrintable(label + " checked"));
            }
        }
        for (int i = 0; i < 3; ++i) view->m_pForms[i] = std::move(kept[i]);
        view->m_nPaymentType = page;
        view->m_chCreditProcessor = credit;
        view->m_chDebitProcessor = debit;
        frame->m_bRemoteMode = 0;
        frame->m_bOfflineMode = 0;
    }

    // The offline option turns on and off from its menu item.
    void offlineToggles() {
        CMainFrame* frame = program.frame;
        program.view->SelectPaymentType(0);
        const int before = frame->m_bOfflineMode;
        QVERIFY(frame->OnCommand(31832, 0));
        // The expected value is worked out from the starting one, so the test holds whichever way
        // the option stood.
        QCOMPARE(frame->m_bOfflineMode, before ? 0 : 1);
        QVERIFY(frame->OnCommand(31832, 0));
        QCOMPARE(frame->m_bOfflineMode, before);
    }
};

NVX_ENGINE_QTEST(FrameCommandTableTest);
#include "test_frame_commands.moc"
