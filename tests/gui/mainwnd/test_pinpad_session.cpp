// The main frame's PIN-pad session on norvalex started with the real engine:
// the PIN-pad library talks to the pad simulator over a pseudo-terminal, a
// card swiped at the pad reaches the credit Sale page, and a port another
// program holds is reported with 12036. The library's poll thread runs on
// the real clock; the test awaits what it delivers.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTest>

#include "app/message_box.h"
#include "app/resources.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "nvxapi.h"
#include "peers/pinpad_sim.h"
#include "peers/pty_pair.h"
#include "support/qtest_main.h"

using namespace nvx;

class PinPadSessionTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;
    peers::PtyPair pty;
    peers::PinPadSim pad{pty.master()};

    CMainFrame* Frame() const { return program.frame; }
    QWidget* PageControl(const QString& tag) const {
        auto* page = qobject_cast<TransactionDialog*>(program.view->GetCurrentTransactionDialog());
        if (!page) return nullptr;
        for (auto& f : page->Transaction()->fields)
            if (f && f->tag == tag && f->controlWindow) return f->controlWindow;
        return nullptr;
    }

  private slots:
    void initTestCase() {
        qputenv("NVX_PINPAD_LOG", "pinpad-gui-test.log");
        QVERIFY(program.Start());
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        QTRY_VERIFY(PageControl("ACT"));
    }

    void cleanupTestCase() {
        if (Frame() && Frame()->m_hPinPadSession > 0)
            nvxSerDevEndSession(Frame()->m_hPinPadSession);
    }

    // The session opens on the configured port, arms the reader, and a
    // swipe at the pad fills the Sale page's account and expiry.
    void swipeReachesTheSalePage() {
        testsupport::RecordedBoxes boxes;
        Frame()->m_nPinPadType = 1;
        Frame()->m_strPinPadPort = QString::fromStdString(pty.slavePath());
        Frame()->OpenPinPadSession();
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.Texts().join(" | ")));
        QVERIFY(Frame()->m_hPinPadSession > 0);
        QVERIFY(pad.WaitPackets(1, 10000));
        PageControl("ACT")->setFocus();
        pad.Swipe("%B5555555555554444^DOE/JOHN^3012101000000?;5555555555554444=3012101?");
        auto* account = qobject_cast<QLineEdit*>(PageControl("ACT"));
        QVERIFY(account);
        // The swiped number shows its last four digits.
        QTRY_COMPARE_WITH_TIMEOUT(account->text(), QStringLiteral("************4444"), 15000);
        QCOMPARE(qobject_cast<QLineEdit*>(PageControl("EXP"))->text(), QStringLiteral("12/30"));
        QVERIFY(!PageControl("EXP")->isEnabled());
        QCOMPARE(program.view->m_swipe.name.trimmed(), QStringLiteral("DOE/JOHN"));
    }

    // Device type 0 leaves the open session alone; an empty port ends it
    // and opens none; a port another program holds gives 12036 and no
    // session.
    void sessionRules() {
        testsupport::RecordedBoxes boxes;
        const int open = Frame()->m_hPinPadSession;
        QVERIFY(open > 0);
        Frame()->m_nPinPadType = 0;
        Frame()->OpenPinPadSession();
        QCOMPARE(Frame()->m_hPinPadSession, open);
        QCOMPARE(nvxSerDevCallbackIs(open, nullptr), NVXAPI_OK);
        QCOMPARE(nvxSerDevCallbackIs(open, &PinPadSwipeCallbackProbe), NVXAPI_OK);

        Frame()->m_nPinPadType = 1;
        Frame()->m_strPinPadPort.clear();
        Frame()->OpenPinPadSession();
        QCOMPARE(nvxSerDevCallbackIs(open, nullptr), NVXAPI_NO_SESSION);
        QVERIFY(boxes.boxes.isEmpty());

        // Another program holds the port.
        const int held = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        Frame()->m_strPinPadPort = QString::fromStdString(pty.slavePath());
        Frame()->OpenPinPadSession();
        ::close(held);
        QCOMPARE(Frame()->m_hPinPadSession, 0);
        QCOMPARE(boxes.Texts(), QStringList{ResString(12036)});
        QCOMPARE(boxes.boxes[0].icon, BoxIcon::Exclamation);

        // Freed, the port opens again.
        Frame()->OpenPinPadSession();
        QVERIFY(Frame()->m_hPinPadSession > 0);
        QCOMPARE(boxes.boxes.size(), 1);
    }

  private:
    static void PinPadSwipeCallbackProbe(int, const char*) {}
};
NVX_ENGINE_QTEST(PinPadSessionTest);

#include "test_pinpad_session.moc"
