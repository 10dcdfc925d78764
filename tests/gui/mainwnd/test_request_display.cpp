// The request box of the show-request switch (-GX) on the started program:
// a settlement is shown before it goes, Cancel keeps it from the engine,
// OK lets it go; whatever the box shows has the card's secrets covered.
#include <QPushButton>
#include <QTest>

#include "app/control_ids.h"
#include "dialogs/batch_dialogs.h"
#include "dialogs/request_dlg.h"
#include "mainwnd/request_display.h"
#include "support/qtest_main.h"
#include "window_fixture.h"

using namespace nvx;

// Starts the program once with the switch and runs the tests against that one instance, so its
// engine log grows from one test to the next. The settlement test drives the real menu command,
// answers the boxes from a callback, and judges the outcome by comparing what the request box
// showed with what the log gained. The masking test calls the covering function directly on
// request texts and needs no box.
class RequestDisplayTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

  private slots:
    void initTestCase() {
        QVERIFY2(program.Start(QStringLiteral(" -GX")), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.app->m_bGuiDebug, 1);
    }

    void settlementShownBeforeItGoes() {
        const struct {
            const char* what;
            bool ok;
        } cases[] = {{"cancelled", false}, {"acknowledged", true}};
        for (const auto& c : cases) {
            // Both rounds write to the same log, so the count taken here lets the check below look
            // only at requests added by this round.
            const qsizetype before = testsupport::EngineRequests(program.Log()).size();
            QString shown;
            bool cancelOn = false;
            testsupport::ModalCloser closer([&](QWidget* modal) {
                // The general QDialog case stands last because it accepts whatever the two casts
                // before it have left over.
                if (qobject_cast<CSettlementDlg*>(modal)) {
                    qobject_cast<QPushButton*>(FindControl(modal, 10016))->click();
                } else if (auto* box = qobject_cast<NVXRequestDlg*>(modal)) {
                    // Text and button state are copied out before the click answers the box; the
                    // checks after the menu command work on these copies.
                    shown = GetControlText(FindControl(box, NVXRequestDlg::kRequestText), 1000);
                    cancelOn = FindControl(box, NVXRequestDlg::kCancel)->isEnabled();
                    if (c.ok)
                        QVERIFY(box->grab().save(testsupport::OutputFile("request-display.png")));
                    qobject_cast<QPushButton*>(
                        FindControl(box, c.ok ? NVXRequestDlg::kOk : NVXRequestDlg::kCancel))
                        ->click();
                } else if (auto* d = qobject_cast<QDialog*>(modal)) {
                    d->accept();
                }
            });
            program.frame->FindMenuItem(31860)->trigger();
            QCOMPARE(shown, QStringLiteral("\"ST\""));
            QVERIFY2(cancelOn, c.what);
            const QStringList sent = testsupport::EngineRequests(program.Log()).mid(before);
            // The comparison works both ways: after Cancel the request must be absent, after OK it
            // must be present.
            QVERIFY2(sent.contains(QStringLiteral("\"ST\"")) == c.ok, qPrintable(sent.join('|')));
        }
    }

    // An account keeps its last four digits and its blanks, so 4111 1111 1111 1111 becomes ****
    // **** **** 1111. Track data and the PIN block are covered entirely, as is an account whose
    // closing quote is missing. Shorter digit runs such as 20261214 and 000001600 stay readable.
    void secretsCovered() {
        const struct {
            const char* what;
            QString request, shown;
        } cases[] = {
            {"account", "\"C1\",\"4111111111111111\",\"12/30\",\"16.00\"",
             "\"C1\",\"************1111\",\"12/30\",\"16.00\""},
            {"keyed with blanks", "\"P1\",\"4111 1111 1111 1111\",\"1\"",
             "\"P1\",\"**** **** **** 1111\",\"1\""},
            {"track 2", "\"C1\",\";4111111111111111=30121010000000000?\"",
             "\"C1\",\"************************************\""},
            {"track 1", "\"C1\",\"%B4111111111111111^DOE/JOHN^3012101\"",
             "\"C1\",\"***********************************\""},
            {"PIN block", "\"D1\",\"4111111111111111\",\"\",\"\",\"0A1B2C3D4E5F6071\"",
             "\"D1\",\"************1111\",\"\",\"\",\"****************\""},
            {"nothing secret", "\"ST\"", "\"ST\""},
            {"amounts and dates stay", "\"UH\",\"Y\",\"20261214\",\"000001600\"",
             "\"UH\",\"Y\",\"20261214\",\"000001600\""},
            {"several lines", "\"US\",\"1111\"\n\"C1\",\"5500000000000004\"\n",
             "\"US\",\"1111\"\n\"C1\",\"************0004\"\n"},
            {"field left open", "\"C1\",\"4111111111111111", "\"C1\",\"****************"},
        };
        for (const auto& c : cases) QCOMPARE(MaskCardData(c.request), c.shown);
    }
};

NVX_ENGINE_QTEST(RequestDisplayTest);

#include "test_request_display.moc"
