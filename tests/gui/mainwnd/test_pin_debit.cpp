// A debit sale with the PIN taken at the pad, on norvalex started with the
// real engine and the PIN-pad simulator on a pseudo-terminal: the card is
// swiped at the pad, Send asks the pad for the PIN through the PIN-pad
// library, and the PIN block goes into the request line for the engine and
// nowhere else: no file of the working copy, no log and no text on screen
// holds it. A customer who cancels at the pad stops the sale before the
// engine.
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "nvxapi.h"
#include "peers/pinpad_sim.h"
#include "peers/pty_pair.h"
#include "platform/clock.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {
// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kTestWallSeconds = 1781524800;
constexpr const char* kAccount = "5555555555554444";
}  // namespace

class PinDebitTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kTestWallSeconds};
    testsupport::StartedProgram program;
    peers::PtyPair pty;
    peers::PinPadSim pad{pty.master()};

    CNVXgui32View* View() const { return program.view; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }

    // Every text the program shows in its windows.
    static QStringList ScreenTexts() {
        QStringList texts;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QWidget* w : top->findChildren<QWidget*>()) {
                if (auto* e = qobject_cast<QLineEdit*>(w)) texts.append(e->text());
                if (auto* l = qobject_cast<QLabel*>(w)) texts.append(l->text());
            }
        return texts;
    }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY(program.Start());
        View()->m_nReceiptCopies = 0;
        program.frame->m_nPinPadType = 1;
        program.frame->m_strPinPadPort = QString::fromStdString(pty.slavePath());
        program.frame->OpenPinPadSession();
        QVERIFY(program.frame->m_hPinPadSession > 0);
        // A merchant whose debit sales take the PIN at the pad (no expiry on
        // the form) and whose pad enciphers under its own key.
        QCOMPARE(View()->BuildTransactionForms('R', '4', 'E', '-'), 1);
        View()->SelectPaymentType(CNVXgui32View::kDebit);
        QCOMPARE(View()->m_nPaymentType, int(CNVXgui32View::kDebit));
        View()->SelectTab(0);
        QVERIFY(Page());
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("D1"));
    }
    void cleanupTestCase() {
        if (program.frame && program.frame->m_hPinPadSession > 0)
            nvxSerDevEndSession(program.frame->m_hPinPadSession);
        platform::SetClock(nullptr);
    }

    void pinBlockGoesOnlyIntoTheRequest() {
        testsupport::RecordedBoxes boxes(BoxOk);
        pad.Swipe(std::string("%B") + kAccount + "^DOE/JOHN^3012101000000?;" + kAccount +
                  "=3012101?");
        QTRY_VERIFY_WITH_TIMEOUT(!Page()->m_strSwipe1.isEmpty(), 15000);
        SetControlText(testsupport::FieldControl(Page(), "AMT"), QStringLiteral("20.00"));
        pad.ClearRecord();
        View()->OnSend();
        QVERIFY2(boxes.Texts().isEmpty(), qPrintable(boxes.Texts().join(" | ")));

        // The pad was asked for the PIN of this card.
        bool asked = false;
        for (const std::string& p : pad.Packets())
            if (p.rfind("70", 0) == 0 && p.find(kAccount) != std::string::npos) asked = true;
        QVERIFY(asked);
        // The request carried the block behind the total, account and track.
        const QString request = View()->m_strRequest;
        QVERIFY2(request.startsWith(QLatin1String("\"D1\"")), qPrintable(request));
        const QString line = request.trimmed();
        const QStringList parts = line.mid(1, line.size() - 2).split(QStringLiteral("\",\""));
        QVERIFY(parts.size() >= 6);
        const QString block = parts.last();
        QVERIFY2(block.size() >= 16, qPrintable(QString::number(block.size())));
        QCOMPARE(parts.at(parts.size() - 4), QString(kAccount));
        QCOMPARE(parts.at(parts.size() - 3), QString());
        QVERIFY(parts.at(parts.size() - 2).startsWith(kAccount));
        // The engine took the request and answered it (the demonstration's
        // engine has no debit processor, so it refuses the sale itself).
        QVERIFY(!View()->m_strLastAnswer.isEmpty());

        // Nowhere else: not in a file of the working copy, not on screen.
        QDirIterator it(program.demo.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) continue;
            QVERIFY2(!f.readAll().contains(block.toLatin1()), qPrintable(path));
        }
        for (const QString& text : ScreenTexts())
            QVERIFY2(!text.contains(block), qPrintable(text));
        QVERIFY(!View()->m_pResponse->Text().contains(block));
    }

    // The customer cancels the PIN entry: the clerk is told, nothing goes
    // to the engine.
    void cancelledAtThePad() {
        peers::PinPadSim::Options o;
        o.eotOnPin = true;
        pad.SetOptions(o);
        View()->OnClear();
        pad.Swipe(std::string("%B") + kAccount + "^DOE/JOHN^3012101000000?;" + kAccount +
                  "=3012101?");
        QTRY_VERIFY_WITH_TIMEOUT(!Page()->m_strSwipe1.isEmpty(), 15000);
        SetControlText(testsupport::FieldControl(Page(), "AMT"), QStringLiteral("21.00"));
        const qsizetype before = testsupport::EngineRequests(program.Log()).size();
        testsupport::RecordedBoxes boxes(BoxOk);
        QString request;
        QCOMPARE(Page()->SendTransaction(request), 0);
        QCOMPARE(boxes.Texts(), QStringList{ResString(11987)});
        QCOMPARE(testsupport::EngineRequests(program.Log()).size(), before);
        pad.SetOptions(peers::PinPadSim::Options());
    }
};

NVX_ENGINE_QTEST(PinDebitTest);
#include "test_pin_debit.moc"
