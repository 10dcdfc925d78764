// YMODEM Send on norvalex started with the real engine on a fresh
// demonstration copy: the dialog refuses a file of blanks and a phone
// number that is not ten digits, each with its message, keeping the dialog
// open and sending nothing; a good one sends "TR" with the file's full path
// and the number, which reaches the engine as its log shows, and the
// engine's answer stands in the response panel under the dialog's title.
#include <QLineEdit>
#include <QTest>

#include "app/resources.h"
#include "forms/response_window.h"
#include "mainwnd/batch_maintenance.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/window_fixture.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

NXDialog* Dialog(QWidget* modal) { return qobject_cast<NXDialog*>(modal); }

void Click(QWidget* modal, int id) {
    auto* button = qobject_cast<QAbstractButton*>(Dialog(modal)->GetDlgItem(id));
    QVERIFY(button);
    button->click();
}

void Type(QWidget* modal, int id, const QString& text) {
    auto* e = qobject_cast<QLineEdit*>(Dialog(modal)->GetDlgItem(id));
    QVERIFY(e);
    e->setText(text);
}

}  // namespace

class YmodemSendTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

    int LogSize() const {
        return static_cast<int>(testsupport::EngineRequests(program.Log()).size());
    }
    QStringList SentSince(int before) const {
        QStringList found;
        for (const QString& l : testsupport::EngineRequests(program.Log()).mid(before))
            if (l.startsWith(QLatin1String("\"TR\""))) found.append(l);
        return found;
    }

  private slots:
    void initTestCase() {
        const bool started = program.Start();
        QVERIFY2(started, qPrintable(program.boxes.join(" | ")));
        program.view->m_nPaymentType = 0;
    }

    void checksAndSends() {
        QByteArray content;
        for (int i = 0; i < 5000; ++i) content.append(char((i * 31 + i / 253) & 0xFF));
        const QString path = program.demo.file(QStringLiteral("SEND.BIN"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        struct Case {
            QString file;
            const char* phone;
            QString message;  // empty: sent
        } cases[] = {
            {QStringLiteral("   "), "5551234567", ResString(14009)},
            {path, "555-123456",
             QStringLiteral("Invalid data ! Only numerals are allowed in this field.")},
            {path, "555123456",
             QStringLiteral("Please fill in PHONE NUMBER field.\nThe number should contain at "
                            "least 10 numeric digits.")},
            {path, "",
             QStringLiteral("Please fill in PHONE NUMBER field.\nThe number should contain at "
                            "least 10 numeric digits.")},
            {path, "5551234567", QString()},
        };
        for (const Case& c : cases) {
            const int before = LogSize();
            QStringList texts;
            bool stayedOpen = false, seen = false;
            testsupport::ModalCloser closer([&](QWidget* modal) {
                if (!qobject_cast<CYmodemSendDlg*>(modal)) {
                    if (auto* d = qobject_cast<QDialog*>(modal)) d->accept();
                    return;
                }
                seen = true;
                Type(modal, CYmodemSendDlg::IDC_FILE, c.file);
                Type(modal, CYmodemSendDlg::IDC_PHONE, QLatin1String(c.phone));
                if (c.message.isEmpty()) {
                    modal->grab().save(testsupport::OutputFile("ymodem_send_dialog.png"));
                }
                {
                    testsupport::RecordedBoxes boxes;
                    Click(modal, CYmodemSendDlg::IDC_OK);
                    texts = boxes.Texts();
                }
                stayedOpen = modal->isVisible();
                if (stayedOpen) Click(modal, CYmodemSendDlg::IDC_CANCEL);
            });
            QVERIFY(program.frame->OnCommand(31795, 0));
            QVERIFY(seen);
            if (!c.message.isEmpty()) {
                QVERIFY(stayedOpen);
                QCOMPARE(texts, QStringList{c.message});
                QCOMPARE(SentSince(before), QStringList{});
                continue;
            }
            QVERIFY2(texts.isEmpty(), qPrintable(texts.join(" | ")));
            QCOMPARE(SentSince(before), QStringList{"\"TR\",\"" + path + "\",\"5551234567\""});
            const QString panel = program.view->m_pResponse->Text().trimmed();
            // The demonstration's engine answers for the line.
            QCOMPARE(panel, ResString(11403) + ResString(11382) + " : OK");
        }
    }

    // Leaving the phone edit for another control checks it at once: a
    // number with a character other than a digit, or of fewer than ten
    // digits, is refused with its message and the focus goes back to the
    // edit; an empty edit and ten digits pass. Leaving it for Cancel checks
    // nothing, and the dialog closes without a request.
    void phoneCheckedOnLeaving() {
        const QString numerals =
            QStringLiteral("Invalid data ! Only numerals are allowed in this field.");
        const QString tooShort = QStringLiteral(
            "Please fill in PHONE NUMBER field.\nThe number should contain at least 10 numeric "
            "digits.");
        struct Case {
            const char* typed;
            int to;  // the control the clerk goes to
            QStringList messages;
            bool selected;  // the edit's text is selected for typing over
        } cases[] = {
            {"555-123456", CYmodemSendDlg::IDC_FILE, {numerals}, true},
            {"555123456", CYmodemSendDlg::IDC_FILE, {tooShort}, false},
            {"", CYmodemSendDlg::IDC_FILE, {}, false},
            {"5551234567", CYmodemSendDlg::IDC_BROWSE, {}, false},
            {"555-1", CYmodemSendDlg::IDC_CANCEL, {}, false},
        };
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        for (const Case& c : cases) {
            const int before = LogSize();
            QStringList texts;
            bool focusBack = false, closed = false, selected = false;
            testsupport::ModalCloser closer([&](QWidget* modal) {
                auto* d = qobject_cast<CYmodemSendDlg*>(modal);
                if (!d) {
                    if (auto* other = qobject_cast<QDialog*>(modal)) other->accept();
                    return;
                }
                QWidget* phone = d->GetDlgItem(CYmodemSendDlg::IDC_PHONE);
                QWidget* to = d->GetDlgItem(c.to);
                QVERIFY(phone && to);
                QTest::mouseClick(phone, Qt::LeftButton);
                QTest::keyClicks(phone, QLatin1String(c.typed));
                {
                    testsupport::RecordedBoxes boxes;
                    if (c.to == CYmodemSendDlg::IDC_BROWSE) {
                        // Only the focus moves: the file dialog stays shut.
                        to->setFocus(Qt::TabFocusReason);
                    } else {
                        QTest::mouseClick(to, Qt::LeftButton);
                    }
                    QTest::qWait(0);
                    texts = boxes.Texts();
                }
                closed = !modal->isVisible();
                focusBack = phone->hasFocus();
                if (auto* e = qobject_cast<QLineEdit*>(phone))
                    selected = e->hasSelectedText() && e->selectedText() == e->text();
                if (!closed) Click(modal, CYmodemSendDlg::IDC_CANCEL);
            });
            QVERIFY(program.frame->OnCommand(31795, 0));
            QCOMPARE(texts, c.messages);
            QCOMPARE(focusBack, !c.messages.isEmpty());
            QCOMPARE(selected, c.selected);
            QCOMPARE(closed, c.to == CYmodemSendDlg::IDC_CANCEL);
            QCOMPARE(SentSince(before), QStringList{});
        }
    }
};

NVX_ENGINE_QTEST(YmodemSendTest);

#include "test_ymodem_send.moc"
