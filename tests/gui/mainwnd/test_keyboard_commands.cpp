// The counter worked from the keyboard alone on the started demonstration
// (training, the real engine): each key of the frame's table does what its
// menu item does, whether the focus is in a field of a selected entry page
// or on the view with no page selected; a password stored for a command
// stops its key as it stops its menu item; and the view's list of the open
// batch shows the sales sent, masked, with a double click opening the
// search preset from the row.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "dialogs/passwords.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/search_hosting.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "search/dynamic_list.h"
#include "search/find_transaction.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kKeyboardCommandsTestWallSeconds = 1781524800;

// Where the focus is when the key is pressed.
enum class Focus { PageField, ViewNoPage };

// Answers the password prompt with the text (Cancel when null); any
// other window is closed with its default.
testsupport::ModalCloser::Handler Answer(QString typed) {
    return [typed](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->accept();
            return;
        }
        if (typed.isNull()) {
            qobject_cast<QPushButton*>(FindControl(modal, 10213))->click();
            return;
        }
        qobject_cast<QLineEdit*>(FindControl(modal, 5410))->setText(typed);
        qobject_cast<QPushButton*>(FindControl(modal, 10013))->click();
    };
}

int PasswordPrompts(const testsupport::ModalCloser& closer) {
    int n = 0;
    for (const auto& s : closer.seen)
        if (s.className == QLatin1String("nvx::CEnterPasswordDlg")) ++n;
    return n;
}

}  // namespace

class KeyboardCommandsTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kKeyboardCommandsTestWallSeconds};
    testsupport::StartedProgram program;
    int rowsAtStart = 0;

    int ColumnOf(QTreeWidget* list, const QString& label) {
        for (int c = 0; c < list->columnCount(); ++c)
            if (list->headerItem()->text(c) == label) return c;
        return -1;
    }

    CNVXgui32View* View() const { return program.view; }
    FindTransaction* Search() const { return FrameSearchDialog(*program.frame); }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }

    // The credit page as the clerk finds it: the sale's page selected and
    // the focus in its account field, or no page and the focus on the tabs.
    void Prepare(Focus focus) {
        if (Search()->isVisible()) Search()->ShowDialog(false, nullptr);
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        // A page a sale was approved on takes no entry until Clear.
        if (Page()) View()->OnClear();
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

    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, key, modifiers);
    }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY(program.Start());
        View()->m_nReceiptCopies = 0;
        QTRY_COMPARE(View()->m_tabCredit->GetCurSel(), 0);
        QVERIFY(View()->m_listCredit);
        QVERIFY(View()->m_listCredit->isVisible());
        rowsAtStart = View()->m_listCredit->topLevelItemCount();
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    // The keys whose commands were matched by the page's table and lost.
    void keysDoWhatTheMenusDo() {
        const struct {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            std::function<bool(KeyboardCommandsTest*)> done;
        } cases[] = {
            {"Ctrl+F opens the search", Qt::Key_F, Qt::ControlModifier,
             [](KeyboardCommandsTest* t) { return t->Search()->isVisible(); }},
        };
        for (Focus focus : {Focus::PageField, Focus::ViewNoPage}) {
            for (const auto& c : cases) {
                const QString label = QString::fromLatin1(c.name) +
                                      (focus == Focus::PageField ? " (page)" : " (no page)");
                Prepare(focus);
                QVERIFY2(!c.done(this), qPrintable(label));
                Press(c.key, c.modifiers);
                QTRY_VERIFY2(c.done(this), qPrintable(label));
            }
        }
        Prepare(Focus::PageField);
    }

    // Ctrl+Alt+S sends the page as Send does: a sale keyed and sent from
    // the keyboard alone is approved by the training host.
    void sendKey() {
        Prepare(Focus::PageField);
        QStringList shown;
        const MessageBoxHandler old = SetMessageBoxHandler([&shown](const MessageBoxRequest& r) {
            shown.append(r.text);
            return r.buttons == BoxButtons::YesNo ? int(BoxNo) : int(BoxOk);
        });
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), "ACT"), "ACT",
                                   "4111111111111111");
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), "EXP"), "EXP", "12/30");
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), "AMT"), "AMT", "12.00");
        Press(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QTRY_VERIFY2(View()->m_strLastAnswer.startsWith('Y'),
                     qPrintable(View()->m_strLastAnswer + " | " + shown.join(" | ")));
        SetMessageBoxHandler(old);
        // Ctrl+Alt+C clears the page for the next sale.
        Press(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        QTRY_COMPARE(GetControlText(testsupport::FieldControl(Page(), "ACT"), 30), QString());
    }

    // A second training sale, sent with the button: the credit list shows
    // both sales, each card to its last four digits only; a double click
    // on a row opens the search preset from it, which finds that sale.
    void transactionListInTheView() {
        Prepare(Focus::PageField);
        testsupport::RecordedBoxes boxes(BoxNo);
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), "ACT"), "ACT",
                                   "5500000000000004");
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), "EXP"), "EXP", "12/30");
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), "AMT"), "AMT", "7.00");
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QTRY_VERIFY2(View()->m_strLastAnswer.startsWith('Y'),
                     qPrintable(View()->m_strLastAnswer + " | " + boxes.Texts().join(" | ")));

        CDynamicListCtrl* list = View()->m_listCredit;
        QVERIFY(list->isVisible());
        QCOMPARE(list->topLevelItemCount(), rowsAtStart + 2);
        const int account = ColumnOf(list, QStringLiteral("Account Number"));
        const int amount = ColumnOf(list, QStringLiteral("Amount"));
        QVERIFY(account >= 2 && amount >= 2);
        QMap<QString, QString> byAmount;
        const QRegularExpression masked(QStringLiteral("^XXXX\\d{4}$"));
        int sevenRow = -1;
        for (int r = 0; r < list->topLevelItemCount(); ++r) {
            QTreeWidgetItem* item = list->topLevelItem(r);
            QVERIFY2(masked.match(item->text(account)).hasMatch(), qPrintable(item->text(account)));
            byAmount.insert(item->text(amount), item->text(account));
            if (item->text(amount) == QLatin1String("7.00")) sevenRow = r;
        }
        QCOMPARE(byAmount.value("12.00"), QStringLiteral("XXXX1111"));
        QCOMPARE(byAmount.value("7.00"), QStringLiteral("XXXX0004"));
        QVERIFY(program.frame->grab().save(testsupport::OutputFile("view_transaction_list.png")));

        QTreeWidgetItem* row = list->topLevelItem(sevenRow);
        list->scrollToItem(row);
        const QPoint at = list->visualItemRect(row).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(Search()->isVisible());
        auto* first = qobject_cast<QLineEdit*>(Search()->GetDlgItem(FindTransaction::IDC_FIRSTFIELD));
        QVERIFY(first);
        QCOMPARE(first->text(), QStringLiteral("*0004"));
        QTest::mouseClick(Search()->GetDlgItem(FindTransaction::IDC_FIND), Qt::LeftButton);
        CListCtrlEx* found = Search()->ResultList();
        QCOMPARE(found->topLevelItemCount(), 1);
        QCOMPARE(found->topLevelItem(0)->text(ColumnOf(found, QStringLiteral("Amount"))),
                 QStringLiteral("7.00"));
        QCOMPARE(found->topLevelItem(0)->text(ColumnOf(found, QStringLiteral("Account Number"))),
                 QStringLiteral("XXXX0004"));
        QVERIFY(Search()->grab().save(testsupport::OutputFile("find_preset_from_list.png")));
        Search()->ShowDialog(false, nullptr);
    }

    // A password on Find stops Ctrl+F as it stops the menu item, on either
    // road of the key; the right password lets both through.
    void passwordGuardsTheKey() {
        QVERIFY(SetStoredPassword(PasswordSection(), QStringLiteral("31890"),
                                  QStringLiteral("Find42")));
        const struct {
            const char* name;
            bool key;
            Focus focus;
        } roads[] = {
            {"menu", false, Focus::PageField},
            {"key in a field", true, Focus::PageField},
            {"key without a page", true, Focus::ViewNoPage},
        };
        for (const auto& road : roads) {
            for (const QString& typed : {QString(), QStringLiteral("Find42")}) {
                const QString label = QString::fromLatin1(road.name) +
                                      (typed.isNull() ? " cancelled" : " given");
                Prepare(road.focus);
                testsupport::ModalCloser closer(Answer(typed));
                if (road.key) {
                    Press(Qt::Key_F, Qt::ControlModifier);
                } else {
                    QAction* item = program.frame->FindMenuItem(31890);
                    QVERIFY(item);
                    program.frame->UpdateCommandUI();
                    QVERIFY2(item->isEnabled(), qPrintable(label));
                    item->trigger();
                }
                QTRY_COMPARE_WITH_TIMEOUT(PasswordPrompts(closer), 1, 10000);
                QTRY_COMPARE(Search()->isVisible(), !typed.isNull());
                QVERIFY2(PasswordPrompts(closer) == 1, qPrintable(label));
            }
        }
        QVERIFY(SetStoredPassword(PasswordSection(), QStringLiteral("31890"), QString()));

        // Ctrl+4 reaches its command too: its password is asked.
        QVERIFY(SetStoredPassword(PasswordSection(), QStringLiteral("31773"),
                                  QStringLiteral("Inst4")));
        for (Focus focus : {Focus::PageField, Focus::ViewNoPage}) {
            Prepare(focus);
            testsupport::ModalCloser closer(Answer(QString()));
            Press(Qt::Key_4, Qt::ControlModifier);
            QTRY_COMPARE_WITH_TIMEOUT(PasswordPrompts(closer), 1, 10000);
            QCOMPARE(View()->m_nPaymentType, int(CNVXgui32View::kCredit));
        }
        QVERIFY(SetStoredPassword(PasswordSection(), QStringLiteral("31773"), QString()));
        Prepare(Focus::PageField);
    }

    // Print Receipt prints one copy of the approved sale while its approval
    // is on the panel; after Clear it prints nothing.
    void printReceiptOnDemand() {
        Prepare(Focus::PageField);
        testsupport::RecordedBoxes boxes(BoxNo);
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), "ACT"), "ACT",
                                   "4111111111111111");
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), "EXP"), "EXP", "12/30");
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), "AMT"), "AMT", "8.00");
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QTRY_VERIFY2(View()->m_strLastAnswer.startsWith('Y'),
                     qPrintable(View()->m_strLastAnswer + " | " + boxes.Texts().join(" | ")));
        const QString code = View()->m_strLastAnswer.mid(1, 6).trimmed();
        QVERIFY(!code.isEmpty());
        program.frame->m_strReceiptDriver = "PDF";
        program.frame->m_strReceiptDevice = "A4";
        const struct {
            const char* name;
            bool cleared;
        } cases[] = {{"approval on the panel", false}, {"after Clear", true}};
        for (const auto& c : cases) {
            if (c.cleared) View()->OnClear();
            const QString pdf = program.demo.file(c.cleared ? "after-clear.pdf" : "on-demand.pdf");
            program.frame->m_strReceiptPort = pdf;
            program.frame->OnCommand(31895, 0);
            QCOMPARE(QFile::exists(pdf), !c.cleared);
            if (c.cleared) continue;
            QProcess text;
            text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, "-"});
            QVERIFY(text.waitForFinished(60000));
            const QString printed = QString::fromUtf8(text.readAllStandardOutput());
            QCOMPARE(printed.count(code), 1);
            QVERIFY2(!printed.contains("4111111111111111"), c.name);
        }
        QVERIFY2(boxes.Texts().isEmpty(), qPrintable(boxes.Texts().join(" | ")));
    }
};

NVX_ENGINE_QTEST(KeyboardCommandsTest);
#include "test_keyboard_commands.moc"
