// A driver's licence swiped at the PIN pad's reader on the started program:
// the pad simulator on a pseudo-terminal delivers the card's three tracks
// through the PIN-pad library. On the check page the licence number goes
// into the licence field; with credit selected the same swipe is dropped,
// and a bank card swiped on the check page leaves the licence field alone.
#include <QLineEdit>
#include <QTest>

#include "app/message_box.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "nvxapi.h"
#include "peers/pinpad_sim.h"
#include "peers/pty_pair.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// A Texas licence: issuer 636014 on track 2, the licence format's track 1
// and a third track.
const char* const kLicence =
    "%TXAUSTIN^DOE$JOHN^123 MAIN ST^?;6360140512345678=2805198001019?"
    "#! 78701      C               M180150BRNBLU?";
const char* const kBankCard =
    "%B4111111111111111^DOE/JANE^3012101000000?;4111111111111111=3012101?";

}  // namespace

class IdCardSwipeTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;
    peers::PtyPair pty;
    peers::PinPadSim pad{pty.master()};

    CNVXgui32View* View() const { return program.view; }
    QLineEdit* Field(const QString& tag) const {
        auto* page = qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
        return qobject_cast<QLineEdit*>(testsupport::FieldControl(page, tag));
    }
    // Selects the payment type and its first tab, as Ctrl+1 / Ctrl+3 and a
    // click on the tab do, with an empty page.
    void Select(int type) {
        View()->SelectPaymentType(type);
        View()->SelectTab(0);
        QTRY_VERIFY(View()->GetCurrentTransactionDialog());
        View()->OnClear();
    }

  private slots:
    void initTestCase() {
        qputenv("NVX_PINPAD_LOG", "pinpad-idcard-test.log");
        QVERIFY(program.Start());
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        // The demonstration merchant takes checks through processor "T".
        if (!View()->m_pForms[CNVXgui32View::kCheck])
            QCOMPARE(View()->BuildTransactionForms(View()->m_chIndustry, View()->m_chCreditProcessor,
                                                   View()->m_chDebitProcessor, 'T'),
                     1);
        QVERIFY(View()->m_pForms[CNVXgui32View::kCheck]);
        testsupport::RecordedBoxes boxes;
        program.frame->m_nPinPadType = 1;
        program.frame->m_strPinPadPort = QString::fromStdString(pty.slavePath());
        program.frame->OpenPinPadSession();
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.Texts().join(" | ")));
        QVERIFY(program.frame->m_hPinPadSession > 0);
        QVERIFY(pad.WaitPackets(1, 10000));
    }

    void cleanupTestCase() {
        if (program.frame && program.frame->m_hPinPadSession > 0)
            nvxSerDevEndSession(program.frame->m_hPinPadSession);
    }

    void swipesOnTheCheckPage() {
        enum Arrival { kFieldFilled, kFocusOnAmount, kRecordCleared };
        const struct {
            const char* what;
            int type;
            const char* swipe;
            const char* field;     // the field looked at
            const char* expected;  // its text once the swipe was taken
            Arrival arrival;       // how the test sees that the swipe arrived
        } cases[] = {
            {"a licence on the check page", CNVXgui32View::kCheck, kLicence, "DLN", "E12345678",
             kFieldFilled},
            {"a bank card on the check page", CNVXgui32View::kCheck, kBankCard, "DLN", "",
             kFocusOnAmount},
            {"a licence with credit selected", CNVXgui32View::kCredit, kLicence, "ACT", "",
             kRecordCleared},
        };
        for (const auto& c : cases) {
            Select(c.type);
            QLineEdit* field = Field(QLatin1String(c.field));
            QLineEdit* amount = Field(QStringLiteral("AMT"));
            QVERIFY2(field && amount, c.what);
            QCOMPARE(field->text(), QString());
            field->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(field->hasFocus());
            // A licence read before; any licence swipe that reaches the
            // program replaces it.
            View()->m_idSwipe.fields[IdSwipeData::Number] = QStringLiteral("BEFORE");
            pad.Swipe(c.swipe);
            switch (c.arrival) {
                case kFieldFilled:
                    QTRY_COMPARE_WITH_TIMEOUT(field->text(), QLatin1String(c.expected), 15000);
                    break;
                case kFocusOnAmount:
                    QTRY_VERIFY2_WITH_TIMEOUT(amount->hasFocus(), c.what, 15000);
                    break;
                case kRecordCleared:
                    QTRY_COMPARE_WITH_TIMEOUT(View()->m_idSwipe.fields[IdSwipeData::Number],
                                              QString(), 15000);
                    break;
            }
            QCOMPARE(field->text(), QLatin1String(c.expected));
        }
    }
};

NVX_ENGINE_QTEST(IdCardSwipeTest);

#include "test_id_card_swipe.moc"
