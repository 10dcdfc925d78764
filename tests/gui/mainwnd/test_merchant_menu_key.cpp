// Ctrl+M on a multi-merchant counter: norvalex started in-process on a
// fresh demonstration copy with three merchants in its table, two of which
// the engine knows (their settings files are in the copy). The key opens
// the merchant pop-up menu, with the focus in a field of a selected page as
// with no page selected: the menu lists the merchants after the current one,
// up to the first the engine did not name, each item the command that
// switches to it. A counter of one merchant opens no menu.
#include <QMenu>
#include <QTimer>
#include <QTest>

#include "app/profile.h"
#include "app/resources.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

enum class Focus { PageField, ViewNoPage };

// What the pop-up showed: its items' texts and commands.
struct SeenMenu {
    bool shown = false;
    QStringList texts;
    QList<int> commands;
};

}  // namespace

class MerchantMenuKeyTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

    CNVXgui32View* View() const { return program.view; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }

    void Prepare(Focus focus) {
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        if (focus == Focus::PageField) {
            if (!Page()) View()->SelectTab(0);
            QVERIFY(Page());
            QWidget* account = testsupport::FieldControl(Page(), "ACT");
            QVERIFY(account);
            account->setFocus();
            QTRY_VERIFY(account->hasFocus());
        } else {
            View()->RebuildTransactionTabs();
            QVERIFY(!Page());
            View()->m_tabCredit->setFocus();
            QTRY_VERIFY(View()->m_tabCredit->hasFocus());
        }
    }

    // Presses Ctrl+M and reads the pop-up while it is open, then closes it.
    SeenMenu PressCtrlM() {
        SeenMenu seen;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [this, &seen, &poll] {
            QMenu* menu = program.frame->m_pMerchantMenu;
            if (!menu || !menu->isVisible()) return;
            seen.shown = true;
            menu->grab().save(testsupport::OutputFile("merchant_menu.png"));
            for (QAction* a : menu->actions()) {
                seen.texts.append(a->text());
                seen.commands.append(a->data().toInt());
            }
            poll.stop();
            menu->close();
        });
        poll.start();
        QWidget* focus = QApplication::focusWidget();
        if (focus) QTest::keyClick(focus, Qt::Key_M, Qt::ControlModifier);
        // A menu that opens is read and closed before the key returns; give
        // one that would open late the chance to show.
        QTest::qWait(0);
        QApplication::processEvents();
        poll.stop();
        return seen;
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        for (const char* number : {"1111", "3333"})
            QVERIFY(QFile::copy(program.demo.file("NORVALEX.SET"),
                                program.demo.file(QStringLiteral("NORV%1.SET").arg(number))));
        QVERIFY(
            RegisterResourceModule(GetResourceModuleName(), QStringLiteral(NVX_RESOURCE_BUNDLE)));
        SetRegistryKey(OwnString(14508));
        WriteProfileString(ResString(11630), ResString(11631), QStringLiteral("ON"));
        QFile table(program.demo.file("mrctable.gui"));
        QVERIFY(table.open(QIODevice::WriteOnly));
        QVERIFY(table.write(WriteMerchantTable({"1111First", "3333Third", "2222Second"},
                                               XActionsMap())) > 0);
        table.close();
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.frame->m_bMultiMerchant, 1);
        QCOMPARE(program.frame->m_arrMerchants.size(), 3);
    }

    void ctrlMOpensTheMerchantMenu() {
        CMainFrame* frame = program.frame;
        // The merchants after the current one, up to the first the engine
        // did not name: the current merchant is not offered.
        QCOMPARE(frame->m_arrMerchants[1].left(4), QStringLiteral("3333"));
        QCOMPARE(frame->m_arrMerchants[2].left(4), QStringLiteral("2222"));
        const QStringList expected{frame->m_arrMerchants[1].mid(4)};
        QVERIFY(!expected[0].isEmpty());
        for (Focus focus : {Focus::PageField, Focus::ViewNoPage}) {
            const char* where = focus == Focus::PageField ? "page" : "no page";
            Prepare(focus);
            const SeenMenu seen = PressCtrlM();
            QVERIFY2(seen.shown, where);
            QCOMPARE(seen.texts, expected);
            QCOMPARE(seen.commands, (QList<int>{300}));
            // The list is the same afterwards: nothing was picked.
            QCOMPARE(frame->m_arrMerchants.size(), 3);
        }
    }

    // One named merchant left, or multi-merchant mode off: no menu.
    void noChoiceNoMenu() {
        CMainFrame* frame = program.frame;
        const QHash<QString, QString> names = frame->m_mapMerchantNames;
        const struct {
            const char* name;
            int multi;
            int namedKept;  // how many of the named merchants keep their name
        } cases[] = {
            {"one named merchant", 1, 1},
            {"single-merchant counter", 0, 2},
        };
        for (const auto& c : cases) {
            frame->m_bMultiMerchant = c.multi;
            frame->m_mapMerchantNames.clear();
            for (int i = 0; i < c.namedKept; ++i) {
                const QString number = frame->m_arrMerchants[i].left(4);
                frame->m_mapMerchantNames.insert(number, names.value(number));
            }
            Prepare(Focus::PageField);
            QVERIFY2(!PressCtrlM().shown, c.name);
        }
        frame->m_bMultiMerchant = 1;
        frame->m_mapMerchantNames = names;
    }
};

NVX_ENGINE_QTEST(MerchantMenuKeyTest);
#include "test_merchant_menu_key.moc"
