// Passwords set, changed and removed on the started program through its
// Setup › Passwords page, and what a protected command then asks: from the
// menu and from its key, with wrong tries refused and held back a while.
// The profile keeps the passwords as salted slow hashes in a file for its
// owner only.
#include <QComboBox>
#include <QLabel>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/control_ids.h"
#include "dialogs/password_setting.h"
#include "dialogs/passwords.h"
#include "mainwnd/search_hosting.h"
#include "search/find_transaction.h"
#include "modal_script.h"
#include "support/qtest_main.h"
#include "window_fixture.h"

using namespace nvx;
using testsupport::Step;

namespace {

constexpr int kFindCommand = 31890;
// The profile files the password of a command under its decimal number, here "31890"; Stored()
// reads this entry back.
const QString kFindEntry = QString::number(kFindCommand);

// QVERIFY2 leaves only this helper when the field is missing: the failure is recorded, but the
// step that called it goes on to its next line.
void Type(QWidget* dlg, int id, const QString& text) {
    auto* e = qobject_cast<QLineEdit*>(FindControl(dlg, id));
    QVERIFY2(e, qPrintable(QString::number(id)));
    e->setText(text);
}

// Clicks the button once it takes clicks (a wrong password holds it back).
void Click(QWidget* dlg, int id) {
    auto* b = qobject_cast<QPushButton*>(FindControl(dlg, id));
    QVERIFY2(b, qPrintable(QString::number(id)));
    // qWaitFor keeps the event loop turning, so the dialog can enable its button again meanwhile.
    // The limit is the longest hold plus two seconds of slack.
    QVERIFY(QTest::qWaitFor([b] { return b->isEnabled(); }, kMaxTryHoldMs + 2000));
    b->click();
}

// Each refusal shows one message box, so a script needs one of these after every refused try.
Step Box() {
    return {"QMessageBox", [](QWidget* w) { qobject_cast<QMessageBox*>(w)->accept(); }};
}

// The texts are captured by value because the step runs later, when this function has long
// returned.
Step Select(QString password, QString confirm) {
    return {"nvx::CSelectPasswordDlg", [password, confirm](QWidget* w) {
                Type(w, 5420, password);
                Type(w, 5421, confirm);
                Click(w, 10014);
            }};
}

// The control ids do not follow the order of the arguments: 5391 takes the old password, 5390 the
// new one and 5392 its repeat.
Step Change(QString old, QString password, QString confirm) {
    return {"nvx::CChangePasswordDlg", [old, password, confirm](QWidget* w) {
                Type(w, 5391, old);
                Type(w, 5390, password);
                Type(w, 5392, confirm);
                Click(w, 10015);
            }};
}

// The password prompt: typed (null: Cancel); held: its OK must be resting
// from the wrong try before.
Step Enter(QString typed, bool held = false, QString* named = nullptr) {
    return {"nvx::CEnterPasswordDlg", [typed, held, named](QWidget* w) {
                if (named)
                    if (auto* l = qobject_cast<QLabel*>(FindControl(w, 5411))) *named = l->text();
                // Must be looked at before Click below, which waits until the button is enabled
                // and would hide the hold.
                if (held) QVERIFY(!FindControl(w, 10013)->isEnabled());
                // Null and empty differ here: QString() cancels, while "" would be typed and sent
                // with OK.
                if (typed.isNull()) {
                    Click(w, 10213);
                    return;
                }
                Type(w, 5410, typed);
                Click(w, 10013);
            }};
}

// On the passwords page: the category and item chosen, then a button.
Step Page(QString category, QString item, int button, bool* buttonWasOn) {
    // buttonWasOn is written when the step runs, so the caller's variable has to outlive the
    // script.
    return {"nvx::CPagePasswords", [category, item, button, buttonWasOn](QWidget* w) {
                auto* c = qobject_cast<QComboBox*>(FindControl(w, 5375));
                auto* i = qobject_cast<QComboBox*>(FindControl(w, 5376));
                QVERIFY(c && i);
                // The category is set before the item is looked up. A name that is not found gives
                // index -1 and an empty current text, so the check after it fails; a null item
                // passes in just that way, which the start-up category relies on.
                c->setCurrentIndex(c->findText(category));
                QVERIFY2(c->currentText() == category, qPrintable(category));
                i->setCurrentIndex(i->findText(item));
                QVERIFY2(i->currentText() == item, qPrintable(item));
                QWidget* b = FindControl(w, button);
                *buttonWasOn = b && b->isEnabled();
                // The state is stored before the click, since the click opens the dialogs that the
                // following steps answer.
                if (*buttonWasOn) qobject_cast<QPushButton*>(b)->click();
            }};
}

Step ClosePage() {
    return {"nvx::CPagePasswords", [](QWidget* w) { Click(w, 10033); }};
}

}  // namespace

// The tests share one started program and its profile, so they depend on their order.
// setChangeRemove ends with no password on Find Transaction, which lets protectedCommandPrompts
// set one afresh; that password then stays, and the start-up test works on a separate entry.
class PasswordSettingTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

    QString Stored() { return GetProfileString(PasswordSection(), kFindEntry).trimmed(); }
    // The passwords command from the Setup menu, answered by the steps.
    void RunPage(std::deque<Step> steps) {
        // The script has to exist before the command is triggered, and all its steps must be used
        // up by the time trigger() returns.
        testsupport::Script script(std::move(steps));
        program.frame->FindMenuItem(31803)->trigger();
        QVERIFY2(script.Done(), "steps left");
        QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(", ")));
        // Reached only when both checks pass; after a failed run, last still holds the messages of
        // the run before.
        last = script.messages;
    }
    QStringList last;

  private slots:
    void initTestCase() { QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | "))); }

    // Set, change and remove, each with its refusals first.
    void setChangeRemove() {
        const QString category = ResString(11730) + "Transactions";
        const QString item = QStringLiteral("Find Transaction");
        // The rows build on each other and cannot be reordered: set goes from none to Find9,
        // change from Find9 to Find10, remove from Find10 to none.
        const struct {
            const char* what;
            int button;
            std::deque<Step> answers;  // the dialogs the button opens
            // One text for each Box() in answers. For "set" these are four: empty, with a space,
            // not repeated, and repeated differently; the fifth try is accepted and shows none.
            QStringList refusals;      // the message ids shown, in order
            QString works;             // the password afterwards (null: none)
            // "find9" after setting "Find9" shows that case counts.
            QString failsNow;          // a password that no longer works
        } cases[] = {
            {"set",
             5370,
             {Select("", ""), Box(), Select("Find 9", "Find 9"), Box(), Select("Find9", ""), Box(),
              Select("Find9", "Find8"), Box(), Select("Find9", "Find9")},
             {ResString(11591), ResString(11597), ResString(11592), ResString(11593)},
             "Find9",
             "find9"},
            {"change",
             5371,
             {Change("", "Find10", "Find10"), Box(), Change("Wrong1", "Find10", "Find10"), Box(),
              Change("Find9", "Find10", "Find10")},
             {ResString(11594), ResString(11594)},
             "Find10",
             "Find9"},
            {"remove",
             5372,
             {Enter("Find9"), Box(), Enter("Find10", true)},
             {ResString(11595)},
             QString(),
             "Find10"},
        };
        for (const auto& c : cases) {
            bool on = false;
            // The page comes first and again last, because it is still open once the dialogs of
            // its button are closed.
            std::deque<Step> steps{Page(category, item, c.button, &on)};
            for (const Step& s : c.answers) steps.push_back(s);
            steps.push_back(ClosePage());
            RunPage(std::move(steps));
            QVERIFY2(on, c.what);
            QCOMPARE(last, c.refusals);
            const QString stored = Stored();
            if (c.works.isNull()) {
                QVERIFY2(stored.isEmpty(), c.what);
                continue;
            }
            QVERIFY2(stored.startsWith(QLatin1String("$argon2id$")), qPrintable(stored));
            QVERIFY2(!stored.contains(c.works), c.what);
            // Compared with exactly 1 and 0, so that any other result fails as well.
            QCOMPARE(ComparePassword(stored, c.works), 1);
            QCOMPARE(ComparePassword(stored, c.failsNow), 0);
            // The profile is its owner's alone.
            const QFileInfo file(ProfileFilePath());
            QVERIFY(file.exists());
            // Only the read and write bits of group and others are looked at: mode 0600 passes,
            // 0640 fails on ReadGroup.
            QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                           QFileDevice::WriteGroup | QFileDevice::WriteOther),
                     QFileDevice::Permissions());
        }
    }

    // A protected command asks from the menu and from its key; wrong tries
    // are refused, each holding the prompt back; Cancel keeps the command
    // from running, the password lets it.
    void protectedCommandPrompts() {
        bool on = false;
        RunPage({Page(ResString(11730) + "Transactions", "Find Transaction", 5370, &on),
                 Select("Find9", "Find9"), ClosePage()});
        QVERIFY(on);
        FindTransaction* search = FrameSearchDialog(*program.frame);
        QVERIFY(search);
        const struct {
            const char* road;
            std::function<void()> go;
        } roads[] = {
            {"menu", [this] { program.frame->FindMenuItem(kFindCommand)->trigger(); }},
            {"key",
             [this] {
                 program.frame->activateWindow();
                 QVERIFY(QTest::qWaitForWindowActive(program.frame));
                 program.view->SelectPaymentType(CNVXgui32View::kCredit);
                 QWidget* focus = QApplication::focusWidget();
                 QVERIFY(focus);
                 // The key goes to whichever widget has the focus, hence the active window and the
                 // focus check before it.
                 QTest::keyClick(focus, Qt::Key_F, Qt::ControlModifier);
             }},
        };
        for (const auto& r : roads) {
            QString named;
            {
                // Three wrong tries give three messages. The fourth prompt still rests from the
                // third try when it is cancelled, and only the first one hands over its label.
                testsupport::Script script({Enter("Wrong1", false, &named), Box(), Enter("Wrong2", true), Box(),
                               Enter("Wrong3", true), Box(), Enter(QString(), true)});
                r.go();
                QVERIFY2(script.Done(), r.road);
                QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(", ")));
                QCOMPARE(script.messages, QStringList(3, ResString(11595)));
            }
            QCOMPARE(named, QStringLiteral("Find Transaction") + ResString(11755));
            QVERIFY2(!search->isVisible(), r.road);
            {
                // Enter does not ask for a hold here, but Click would wait one out.
                testsupport::Script script({Enter("Find9")});
                r.go();
                QVERIFY2(script.Done(), r.road);
            }
            // Polled, as the dialog may appear only after go() has returned.
            QTRY_VERIFY2(search->isVisible(), r.road);
            // A check that fails inside a step or a road's lambda leaves only that function, so
            // the test has to stop itself here.
            if (QTest::currentTestFailed()) return;
            QVERIFY(search->grab().save(
                testsupport::OutputFile(QStringLiteral("password-") + r.road + ".png")));
            // Hidden again, or the next road would find it visible after its Cancel.
            search->ShowDialog(false, nullptr);
        }
    }

    // The start of the program: set on the page, asked by the log-in,
    // removed again with it.
    void startupPasswordOnThePage() {
        bool on = false;
        RunPage({Page(ResString(11738), QString(), 5370, &on), Select("Start1", "Start1"),
                 {"nvx::CPagePasswords",
                  [](QWidget* w) {
                      // With a password stored, setting is off and changing is on; this category
                      // has no item to choose.
                      QVERIFY(!FindControl(w, 5376)->isEnabled());
                      QVERIFY(!FindControl(w, 5370)->isEnabled());
                      QVERIFY(FindControl(w, 5371)->isEnabled());
                      QVERIFY(w->grab().save(testsupport::OutputFile("passwords-page.png")));
                      Click(w, 10033);
                  }}});
        QVERIFY(on);
        const QString stored = GetStoredPassword(kStartupSection, kStartupEntry);
        QVERIFY2(stored.startsWith(QLatin1String("$argon2id$")), qPrintable(stored));
        QCOMPARE(ComparePassword(stored, QStringLiteral("Start1")), 1);
        {
            testsupport::Script script(
                {{"nvx::CPasswordDlg", [](QWidget* w) {
                      Type(w, 6820, QStringLiteral("Start1"));
                      Click(w, 10027);
                  }}});
            QVERIFY(CheckStartupPassword());
            QVERIFY(script.Done());
        }
        RunPage({Page(ResString(11738), QString(), 5372, &on), Enter("Start1"), ClosePage()});
        QVERIFY(on);
        QVERIFY(GetStoredPassword(kStartupSection, kStartupEntry).isEmpty());
    }

    // The hold is the number of failures times the step, up to the maximum that Click's time limit
    // is built on: three failures give three steps, a hundred give the cap.
    void holdGrowsWithTheTries() {
        const struct {
            int failures;
            int ms;
        } cases[] = {{0, 0}, {1, kTryHoldStepMs}, {3, 3 * kTryHoldStepMs}, {100, kMaxTryHoldMs}};
        for (const auto& c : cases) QCOMPARE(PasswordTryHoldMs(c.failures), c.ms);
    }
};

NVX_ENGINE_QTEST(PasswordSettingTest);

#include "test_password_setting.moc"
