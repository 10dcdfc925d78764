// The host menu's inquiries on norvalex started with the real engine on a
// fresh demonstration copy (credit processor "^", the credit page): the
// diagnostic test sends "Ce" with the test code and the optional value;
// the totals and report totals ask first and then prompt for their value
// ("Ct", "Cr"); the chain totals and the totals of a day send their values.
// Each request reaches the engine as the log shows, and the engine's
// verdict stands in the response panel under the inquiry's title.
#include <QDateEdit>
#include <QLineEdit>
#include <QTest>

#include "app/resources.h"
#include "dialogs/inquiry_dialogs.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/window_fixture.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

QStringList Inquiries(const QStringList& lines) {
    QStringList found;
    for (const QString& l : lines)
        for (const char* code : {"\"Ce\"", "\"Ct\"", "\"Cr\"", "\"Ci\""})
            if (l.startsWith(QLatin1String(code))) found.append(l);
    return found;
}

void InquiryDialogsClick(QWidget* modal, int id) {
    auto* dialog = qobject_cast<NXDialog*>(modal);
    QVERIFY(dialog);
    auto* button = qobject_cast<QAbstractButton*>(dialog->GetDlgItem(id));
    QVERIFY(button);
    button->click();
}

void Type(QWidget* modal, int id, const QString& text) {
    auto* e = qobject_cast<QLineEdit*>(qobject_cast<NXDialog*>(modal)->GetDlgItem(id));
    QVERIFY(e);
    e->setText(text);
}

QString Strip(QString t) {
    const qsizetype amp = t.indexOf('&');
    if (amp >= 0) t.remove(amp, 1);
    return t;
}

}  // namespace

class InquiryDialogsTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;
    QStringList opened;

    int LogSize() const {
        return static_cast<int>(testsupport::EngineRequests(program.Log()).size());
    }
    QStringList SentSince(int before) const {
        return Inquiries(testsupport::EngineRequests(program.Log()).mid(before));
    }
    QString StatusText() const { return program.view->m_pResponse->Text().trimmed(); }

  private slots:
    void initTestCase() {
        const bool started = program.Start();
        QVERIFY2(started, qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.view->m_chCreditProcessor, '^');
        program.view->m_nPaymentType = 0;
        // The inquiry file is noted instead of shown in a viewer.
        program.frame->m_openInquiryFile = [this](const QString& path) {
            opened.append(path);
            return true;
        };
    }

    // The diagnostic test: the code of two characters and the value after
    // it, which may stay empty; a one-character code keeps the dialog open
    // with the length message and sends nothing.
    void diagnosticTest() {
        struct Case {
            const char* code;
            const char* value;
            const char* sent;  // empty: refused
        } cases[] = {
            {"01", "", R"("Ce","01","")"},
            {"02", "AB", R"("Ce","02","AB")"},
            {"1", "AB", ""},
        };
        for (const Case& c : cases) {
            const int before = LogSize();
            QStringList texts;
            bool stayedOpen = false;
            QString title;
            testsupport::ModalCloser closer([&](QWidget* modal) {
                if (!qobject_cast<CDiagTestDlg*>(modal)) return;
                title = modal->windowTitle();
                Type(modal, CDiagTestDlg::IDC_VALUE, QLatin1String(c.code));
                Type(modal, CDiagTestDlg::IDC_FIRST, QLatin1String(c.value));
                if (&c == &cases[0]) {
                    modal->grab().save(testsupport::OutputFile("diagnostic_test_dialog.png"));
                }
                {
                    testsupport::RecordedBoxes boxes;
                    InquiryDialogsClick(modal, 1);
                    texts = boxes.Texts();
                }
                stayedOpen = modal->isVisible();
                if (stayedOpen) InquiryDialogsClick(modal, 2);
            });
            QVERIFY(program.frame->OnCommand(31865, 0));
            if (*c.sent == 0) {
                QVERIFY(stayedOpen);
                QCOMPARE(texts, QStringList{QStringLiteral("Test code must be 2 characters long.")});
                QCOMPARE(SentSince(before), QStringList{});
                continue;
            }
            QVERIFY2(texts.isEmpty(), qPrintable(texts.join(" | ")));
            QCOMPARE(SentSince(before), QStringList{QLatin1String(c.sent)});
            QVERIFY2(StatusText().startsWith(title), qPrintable(StatusText()));
        }
    }

    // Totals and report totals: the question first (Cancel sends nothing),
    // then the value prompt, whose value goes with "Ct" or "Cr".
    void totalsPromptForTheirValue() {
        struct Case {
            int command;
            int question;
            int titleId;
            int answer;  // to the question
            const char* value;
            const char* sent;
        } cases[] = {
            {31866, 14717, 14714, BoxOk, "07", R"("Ct","07")"},
            {31867, 14718, 14715, BoxOk, "12", R"("Cr","12")"},
            {31866, 14717, 14714, BoxCancel, "07", ""},
        };
        for (const Case& c : cases) {
            const int before = LogSize();
            QString caption;
            testsupport::ModalCloser closer([&](QWidget* modal) {
                if (!qobject_cast<CDiagTestDlg*>(modal)) return;
                caption = modal->windowTitle();
                // The prompt shows only the value.
                QVERIFY(!qobject_cast<NXDialog*>(modal)->GetDlgItem(CDiagTestDlg::IDC_FIRST)->isVisible());
                Type(modal, CDiagTestDlg::IDC_VALUE, QLatin1String(c.value));
                InquiryDialogsClick(modal, 1);
            });
            testsupport::RecordedBoxes boxes(c.answer);
            QVERIFY(program.frame->OnCommand(c.command, 0));
            QCOMPARE(boxes.Texts().value(0), ResString(c.question));
            if (*c.sent == 0) {
                QCOMPARE(caption, QString());
                QCOMPARE(SentSince(before), QStringList{});
                continue;
            }
            QCOMPARE(caption, ResString(14719));
            QCOMPARE(SentSince(before), QStringList{QLatin1String(c.sent)});
            QVERIFY2(StatusText().startsWith(Strip(ResString(c.titleId))), qPrintable(StatusText()));
        }
    }

    // The chain totals (level and selection of two characters, the sequence
    // number free) and the totals of a day ("Ci" with two empty values
    // after the date, "Ct" with the date alone), sent through the frame.
    void chainAndDayTotals() {
        auto send = [this](const QString& request, const QString& title) {
            program.frame->SendEngineRequest(request, title, false);
        };
        const QString today = QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
        struct Case {
            int totalsType;  // 0: the chain totals
            const char* level;
            const char* sequence;
            const char* selection;
            QString sent;  // empty: refused
        } cases[] = {
            {0, "01", "", "AB", R"("Ct","01","","AB")"},
            {0, "01", "123", "AB", R"("Ct","01","123","AB")"},
            {0, "1", "123", "AB", QString()},
            {0, "01", "123", "A", QString()},
            {14749, nullptr, nullptr, nullptr, "\"Ci\",\"" + today + "\",\"\",\"\""},
            {14750, nullptr, nullptr, nullptr, "\"Ct\",\"" + today + "\""},
        };
        for (const Case& c : cases) {
            const int before = LogSize();
            QStringList texts;
            bool stayedOpen = false;
            testsupport::ModalCloser closer([&](QWidget* modal) {
                if (c.totalsType == 0) {
                    Type(modal, NVXWellsChainTotalsDlg::IDC_LEVEL, QLatin1String(c.level));
                    Type(modal, NVXWellsChainTotalsDlg::IDC_SEQUENCE, QLatin1String(c.sequence));
                    Type(modal, NVXWellsChainTotalsDlg::IDC_SELECTION, QLatin1String(c.selection));
                }
                {
                    testsupport::RecordedBoxes boxes;
                    InquiryDialogsClick(modal, 1);
                    texts = boxes.Texts();
                }
                stayedOpen = modal->isVisible();
                if (stayedOpen) InquiryDialogsClick(modal, 2);
            });
            if (c.totalsType == 0) {
                NVXWellsChainTotalsDlg dlg(program.frame, true, send);
                dlg.DoModal();
            } else {
                NVXEfsTotalsDlg dlg(program.frame, send);
                dlg.SetTotalsType(c.totalsType);
                dlg.DoModal();
                QCOMPARE(dlg.windowTitle(), ResString(c.totalsType));
            }
            if (c.sent.isEmpty()) {
                QVERIFY(stayedOpen);
                QCOMPARE(texts, QStringList{QStringLiteral("This must be 2 characters long.")});
                QCOMPARE(SentSince(before), QStringList{});
                continue;
            }
            QVERIFY2(texts.isEmpty(), qPrintable(texts.join(" | ")));
            QCOMPARE(SentSince(before), QStringList{c.sent});
        }
    }
};

NVX_ENGINE_QTEST(InquiryDialogsTest);

#include "test_inquiry_dialogs.moc"
