// The links against real programs on real lines: two pseudo-terminals
// joined by socat stand for a serial cable between the engine and a host.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <unistd.h>

#include "comms/comms.h"
#include "comms/link_log.h"
#include "comms/session.h"
#include "core/engine_reset.h"
#include "peers/block_host.h"
#include "peers/fast_clock.h"
#include "peers/hayes_modem.h"
#include "peers/socat_pty.h"

namespace {

using namespace nvx;

int CountOf(const std::vector<char>& v, char c) { return static_cast<int>(std::count(v.begin(), v.end(), c)); }

TEST(SocatReport, BothPtyPathsAreRead) {
    const std::string report =
        "2024/05/01 10:00:00 socat[77] N PTY is /dev/pts/7\n"
        "2024/05/01 10:00:00 socat[77] N PTY is /dev/pts/12\n"
        "2024/05/01 10:00:00 socat[77] N starting data transfer loop with FDs [5,5] and [7,7]\n";
    auto paths = peers::PtyPathsFromReport(report);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], "/dev/pts/7");
    EXPECT_EQ(paths[1], "/dev/pts/12");
    EXPECT_TRUE(peers::PtyPathsFromReport("socat[1] E exec failed\n").empty());
}

class SocatLine : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEngineForTests();
        platform::SetClock(&clock_);
    }
    void TearDown() override {
        StopCloserThread();
        closecom();
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    peers::FastClock clock_{10};
};

// The session driver on one end of the cable; on the other, a modem with the
// block host behind it. The host refuses the first copy of the request, the
// engine sends it again, the host acknowledges the second and answers, and
// the engine captures the answer, acknowledges it and hangs up.
TEST_F(SocatLine, BlockTransferResendsAfterNakAndCapturesTheAnswer) {
    peers::SocatPty cable;
    ASSERT_TRUE(cable.ok()) << cable.report();
    int farEnd = peers::OpenRawDevice(cable.second());
    ASSERT_GE(farEnd, 0);
    peers::BlockHost host;
    host.RefuseNextFrames(1);
    host.AnswerNext(std::string(1, peers::kAck) + peers::Frame("APPROVED 654321"));
    peers::ModemWire wire;
    peers::HayesModem modem(farEnd, &wire);
    modem.SetEvenParity(true);
    modem.SetHost([&](const std::string& in) { return host.Feed(in); });
    modem.SetConnectGreeting(std::string(1, peers::kNak));  // the host is ready
    modem.Start();

    SetSerialDeviceName(cable.first());
    SetModemLines(&wire);
    PassedParmsRecord& pp = PassedParms();
    pp.PassedPort = 0;
    pp.Bank = 'Z';
    pp.Phone[0] = "5551234";
    pp.OutMessage = peers::Frame("AUTH 5000 0001");
    pp.OutLength = static_cast<int32_t>(pp.OutMessage.size());
    pp.TimeoutTicks = 36;
    pp.KeepOpenTicks = 36;
    pp.RedialLimit = 1;
    pp.NakLimit = 2;
    pp.HardwareText[0] = std::string("\x04\x03") + "1" + "1016";
    auto start = std::chrono::steady_clock::now();
    int32_t mode = 0, poll = 0;
    SessionDriver(mode, poll);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    modem.Stop();
    closecom();
    SetModemLines(nullptr);
    ::close(farEnd);

    EXPECT_EQ(pp.OutMessage, "APPROVED 654321");
    EXPECT_EQ(host.RefusedFrames(), 1);
    ASSERT_EQ(host.Frames().size(), 1u);
    EXPECT_EQ(host.Frames()[0], "AUTH 5000 0001");
    auto controls = host.Controls();
    EXPECT_EQ(CountOf(controls, peers::kAck), 1);  // the answer acknowledged
    EXPECT_EQ(CountOf(controls, peers::kEot), 1);  // and the call ended
    EXPECT_FALSE(modem.InCall());
    EXPECT_LT(ms, 10000);
}

}  // namespace
