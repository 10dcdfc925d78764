// Passwords before a menu command and before a transaction's tab: a
// command or transaction with a stored password runs only when the prompt
// gets it; one without runs at once.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/control_ids.h"
#include "app/resources.h"
#include "dialogs/passwords.h"
#include "support/qtest_main.h"
#include "window_fixture.h"

using namespace nvx;

namespace {

// Types the text into the prompt (Cancel when null) and notes what it
// names.
testsupport::ModalCloser::Handler Answer(QString typed, QString* named) {
    return [typed, named](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->accept();
            return;
        }
        if (auto* label = qobject_cast<QLabel*>(FindControl(modal, 5411))) *named = label->text();
        if (typed.isNull()) {
            qobject_cast<QPushButton*>(FindControl(modal, 10213))->click();
            return;
        }
        qobject_cast<QLineEdit*>(FindControl(modal, 5410))->setText(typed);
        qobject_cast<QPushButton*>(FindControl(modal, 10013))->click();
    };
}

}  // namespace

class CommandPasswordsTest : public QObject {
    Q_OBJECT
    testsupport::ProgramWindow w;

  private slots:
    void initTestCase() {
        QVERIFY2(w.ok, qPrintable(w.error));
        QVERIFY(w.Open());
        QCOMPARE(w.view->BuildTransactionForms('R', '^', '-', '-'), 1);
    }

    void commandPasswords() {
        const struct {
            int command;
            QString password;  // null: none stored; blanks count as none
            QString typed;     // null: the clerk cancels
            int allowed;
            bool prompted;
        } cases[] = {
            {31890, QString(), QString(), 1, false},
            {31890, QStringLiteral("Find42"), QString(), 0, true},
            {31890, QStringLiteral("Find42"), QStringLiteral("Find42"), 1, true},
            // The page already shown never asks.
            {31770, QStringLiteral("Credit1"), QString(), 1, false},
            {31771, QStringLiteral("Debit1"), QString(), 0, true},
        };
        for (const auto& c : cases) {
            const QString entry = QString::number(c.command);
            QVERIFY(SetStoredPassword(PasswordSection(), entry, c.password));
            QString named;
            testsupport::ModalCloser closer(Answer(c.typed, &named));
            w.view->m_bActivated = 0;
            QCOMPARE(w.frame->CommandAllowed(c.command), c.allowed);
            QCOMPARE(!closer.seen.isEmpty(), c.prompted);
            if (c.prompted && c.allowed) QCOMPARE(w.view->m_bActivated, 1);
            QVERIFY(SetStoredPassword(PasswordSection(), entry, QString()));
        }
        // Blanks stored count as no password.
        WriteProfileString(PasswordSection(), QStringLiteral("31890"), QStringLiteral("   "));
        QCOMPARE(w.frame->CommandAllowed(31890), 1);
        WriteProfileString(PasswordSection(), QStringLiteral("31890"), QString());
    }

    // The prompt names the command by its menu text without the access
    // marker, the dots and the keys.
    void promptNamesTheMenuItem() {
        QVERIFY(SetStoredPassword(PasswordSection(), QStringLiteral("31890"),
                                  QStringLiteral("Find42")));
        QString named;
        testsupport::ModalCloser closer(Answer(QString(), &named));
        QCOMPARE(w.frame->CommandAllowed(31890), 0);
        QCOMPARE(named, QStringLiteral("Find Transaction") + ResString(11755));
        QVERIFY(SetStoredPassword(PasswordSection(), QStringLiteral("31890"), QString()));
    }

    void transactionPasswords() {
        QCOMPARE(w.view->CheckTransactionPassword(QStringLiteral("Sale"), QStringLiteral("C1")), 1);
        QCOMPARE(w.view->CheckTransactionPassword(QString(), QStringLiteral("C1")), 1);
        QVERIFY(
            SetStoredPassword(PasswordSection(), QStringLiteral("C1"), QStringLiteral("Sale77")));
        QCOMPARE(w.view->CheckTransactionPassword(QStringLiteral("  "), QStringLiteral("C1")), 1);
        {
            QString named;
            testsupport::ModalCloser closer(Answer(QString(), &named));
            QCOMPARE(w.view->CheckTransactionPassword(QStringLiteral("Sale"), QStringLiteral("C1")),
                     0);
            // The prompt names the transaction as the tab shows it, not by its code.
            QCOMPARE(named, QStringLiteral("Sale") + ResString(11755));
        }
        {
            QString named;
            testsupport::ModalCloser closer(Answer(QStringLiteral("Sale77"), &named));
            QCOMPARE(w.view->CheckTransactionPassword(QStringLiteral("Sale"), QStringLiteral("C1")),
                     1);
        }
        QVERIFY(SetStoredPassword(PasswordSection(), QStringLiteral("C1"), QString()));
    }
};

NVX_ENGINE_QTEST(CommandPasswordsTest);

#include "test_command_passwords.moc"
