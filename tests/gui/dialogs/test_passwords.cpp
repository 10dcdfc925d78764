// Passwords: kept as salted slow hashes in the profile (a temporary
// XDG_CONFIG_HOME), checked by the password prompt and the start-up log-in,
// which stay open until the right password or Cancel.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/control_ids.h"
#include "app/profile.h"
#include "app/resources.h"
#include "dialogs/passwords.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// Answers the prompt that is open with the typed texts in turn (Cancel
// after the last), and accepts every message box in between.
testsupport::ModalCloser::Handler TypeInTurn(QStringList typed, int editId, int okId,
                                             int cancelId) {
    auto left = std::make_shared<QStringList>(std::move(typed));
    return [left, editId, okId, cancelId](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->accept();
            return;
        }
        if (left->isEmpty()) {
            if (auto* b = qobject_cast<QPushButton*>(FindControl(modal, cancelId))) b->click();
            return;
        }
        auto* edit = qobject_cast<QLineEdit*>(FindControl(modal, editId));
        auto* ok = qobject_cast<QPushButton*>(FindControl(modal, okId));
        // After a wrong try OK rests a while: the next poll tries again.
        if (!edit || !ok || !ok->isEnabled()) return;
        edit->setText(left->takeFirst());
        ok->click();
    };
}

}  // namespace

class PasswordsTest : public QObject {
    Q_OBJECT
    testsupport::FreshUserDirs dirs;
    testsupport::BundleRegistered bundle;
    QString hash;

  private slots:
    void initTestCase() {
        QVERIFY(dirs.ok);
        QVERIFY(bundle.ok);
        SetRegistryKey(OwnString(14508));
        hash = HashPassword(QStringLiteral("Sesame1"));
        QVERIFY(!hash.isEmpty());
    }

    // Two hashes of one password differ (salted), hold nothing of it, and
    // both check.
    void storedAsSaltedHash() {
        const QString again = HashPassword(QStringLiteral("Sesame1"));
        QVERIFY(again != hash);
        QVERIFY(!hash.contains(QStringLiteral("Sesame1"), Qt::CaseInsensitive));
        QVERIFY(hash.startsWith('$'));
        QCOMPARE(ComparePassword(again, QStringLiteral("Sesame1")), 1);
        QVERIFY(
            SetStoredPassword(PasswordSection(), QStringLiteral("31860"), QStringLiteral("Abc9")));
        const QString stored = GetStoredPassword(PasswordSection(), QStringLiteral("31860"));
        QVERIFY(stored != QStringLiteral("Abc9"));
        QCOMPARE(ComparePassword(stored, QStringLiteral("Abc9")), 1);
        QVERIFY(SetStoredPassword(PasswordSection(), QStringLiteral("31860"), QString()));
        QVERIFY(GetStoredPassword(PasswordSection(), QStringLiteral("31860")).isEmpty());
    }

    void comparison() {
        const struct {
            QString stored;
            QString typed;
            int result;
        } cases[] = {
            {QString(), QStringLiteral("x"), -1},
            {QStringLiteral("   "), QStringLiteral("x"), -1},
            {hash, QString(), 2},
            {hash, QStringLiteral("Sesame1"), 1},
            {hash, QStringLiteral("sesame1"), 0},
            {hash, QStringLiteral("Sesame12"), 0},
            {QStringLiteral("Sesame1"), QStringLiteral("Sesame1"), 0},
            {QString(200, '$'), QStringLiteral("Sesame1"), 0},
        };
        for (const auto& c : cases) QCOMPARE(ComparePassword(c.stored, c.typed), c.result);
    }

    // The prompt refuses an empty entry and a wrong one, and stays open;
    // the right one closes it. It names what it protects.
    void promptStaysUntilRight() {
        CEnterPasswordDlg dlg(nullptr, hash, QStringLiteral("Settlement"));
        testsupport::ModalCloser closer(
            TypeInTurn({"", "sesame1", " Sesame1 "}, 5410, 10013, 10213));
        QCOMPARE(dlg.DoModal(), int(QDialog::Accepted));
        QCOMPARE(closer.MessageTexts(), (QStringList{ResString(11591), ResString(11595)}));
        QCOMPARE(qobject_cast<QLabel*>(dlg.GetDlgItem(5411))->text(),
                 QStringLiteral("Settlement") + ResString(11755));
    }

    // After a wrong password OK rests a while: an Enter pressed then is
    // answered on the prompt's line with the seconds left (it was dropped
    // without a sign), the line is emptied when OK works again, and the
    // right password is then taken.
    void enterWhileOkRestsIsAnswered() {
        CEnterPasswordDlg dlg(nullptr, hash, QStringLiteral("Settlement"));
        int step = 0;
        QString said, afterRest;
        testsupport::ModalCloser closer([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                box->accept();
                return;
            }
            auto* edit = qobject_cast<QLineEdit*>(FindControl(modal, 5410));
            auto* ok = qobject_cast<QPushButton*>(FindControl(modal, 10013));
            auto* line = qobject_cast<QLabel*>(FindControl(modal, 5413));
            if (!edit || !ok || !line) {
                if (auto* cancel = qobject_cast<QPushButton*>(FindControl(modal, 10213)))
                    cancel->click();
                return;
            }
            if (step == 0 || (step == 1 && ok->isEnabled())) {
                // A wrong try (again, when a busy machine let the rest end
                // before the clerk's Enter came).
                edit->setText(QStringLiteral("wrong1"));
                ok->click();
                step = 1;
            } else if (step == 1) {
                // OK rests: the clerk presses Enter in the edit.
                QTest::keyClick(edit, Qt::Key_Return);
                said = line->text();
                step = 2;
            } else if (step == 2 && ok->isEnabled()) {
                afterRest = line->text();
                edit->setText(QStringLiteral("Sesame1"));
                QTest::keyClick(edit, Qt::Key_Return);
                step = 3;
            }
        });
        QCOMPARE(dlg.DoModal(), int(QDialog::Accepted));
        QCOMPARE(step, 3);
        // The seconds left, at most the longest rest.
        bool told = false;
        for (int seconds = 1; seconds * 1000 <= kMaxTryHoldMs; ++seconds)
            told = told || said == ResFormat(11598, seconds);
        QVERIFY2(told, qPrintable(said));
        QVERIFY(afterRest.isEmpty());
    }

    void promptCancelled() {
        CEnterPasswordDlg dlg(nullptr, hash, QString());
        testsupport::ModalCloser closer(TypeInTurn({"wrong1"}, 5410, 10013, 10213));
        QCOMPARE(dlg.DoModal(), int(QDialog::Rejected));
        QCOMPARE(dlg.windowTitle(), ResString(11596));
        QCOMPARE(closer.MessageTexts(), QStringList{ResString(11595)});
    }

    // The log-in runs only with a start-up password stored.
    void startupLogin() {
        const struct {
            QString stored;
            QStringList typed;
            bool passes;
            int prompts;
            QStringList boxes;
        } cases[] = {
            {QString(), {}, true, 0, {}},
            {QStringLiteral("    "), {}, true, 0, {}},
            {hash, {"  sesame1 ", " Sesame1 "}, true, 1, {ResString(11595)}},
            {hash, {""}, false, 1, {ResString(11591)}},
        };
        for (const auto& c : cases) {
            WriteProfileString(kStartupSection, kStartupEntry, c.stored);
            testsupport::ModalCloser closer(TypeInTurn(c.typed, 6820, 10027, 10226));
            QCOMPARE(CheckStartupPassword(), c.passes);
            int prompts = 0;
            for (const auto& s : closer.seen)
                if (s.className == QLatin1String("nvx::CPasswordDlg")) ++prompts;
            QCOMPARE(prompts, c.prompts);
            QCOMPARE(closer.MessageTexts(), c.boxes);
        }
        WriteProfileString(kStartupSection, kStartupEntry, QString());
    }
};

NVX_ENGINE_QTEST(PasswordsTest);

#include "test_passwords.moc"
