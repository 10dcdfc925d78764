// The modem and host session against its peers on real channels: a Hayes
// modem on a pseudo-terminal with a block-protocol host or an X.25 PAD
// behind it, and a TCP host on a loopback socket. The engine's clock runs
// ten times faster than the wall so that its tick waits stay short.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "comms/comms.h"
#include "comms/link_log.h"
#include "comms/session.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "peers/block_host.h"
#include "peers/fast_clock.h"
#include "peers/hayes_modem.h"
#include "peers/pad_peer.h"
#include "peers/pty_pair.h"
#include "peers/tcp_host.h"
#include "support/eventually.h"

namespace {

using namespace nvx;

bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

int CountOf(const std::vector<char>& v, char c) {
    return static_cast<int>(std::count(v.begin(), v.end(), c));
}

const std::string kRequest = "AUTH 4000 0000";
const std::string kAnswer = "APPROVED 123456";

class Session : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEngineForTests();
        platform::SetClock(&clock_);
        SetSerialDeviceName(pty_.slavePath());
        SetModemLines(&wire_);
        modem_.SetHost([this](const std::string& in) { return host_.Feed(in); });
        PassedParmsRecord& pp = PassedParms();
        pp.PassedPort = 0;
        pp.Bank = 'Z';
        pp.Phone[0] = "5551234";
        pp.OutMessage = peers::Frame(kRequest);
        pp.OutLength = static_cast<int32_t>(pp.OutMessage.size());
        pp.TimeoutTicks = 36;
        pp.KeepOpenTicks = 36;
        pp.RedialLimit = 3;
        pp.NakLimit = 2;
        // IRQ 4, redial limit 3, no hardware parity (the engine makes even
        // parity itself, as does the modem), COM1.
        pp.HardwareText[0] = std::string("\x04\x03") + "1" + "1016";
        modem_.SetEvenParity(true);
    }
    void TearDown() override {
        StopCloserThread();
        modem_.Stop();
        closecom();
        ResetEngineForTests();
        SetModemLines(nullptr);
        platform::SetClock(nullptr);
    }
    void Run() {
        int32_t mode = 0, poll = 0;
        auto start = std::chrono::steady_clock::now();
        const int64_t engineStart = platform::GetClock().MonotonicMs();
        SessionDriver(mode, poll);
        elapsed_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
        engineElapsed_ = platform::GetClock().MonotonicMs() - engineStart;
    }

    peers::FastClock clock_{10};
    peers::PtyPair pty_;
    peers::ModemWire wire_;
    peers::HayesModem modem_{pty_.master(), &wire_};
    peers::BlockHost host_;
    long elapsed_ = 0;        // of the wall
    int64_t engineElapsed_ = 0;  // of the engine's clock
};

TEST_F(Session, DialsExchangesOneBlockAndHangsUpWithDtr) {
    modem_.SetConnectGreeting(std::string(1, peers::kNak));  // the host is ready
    host_.AnswerNext(std::string(1, peers::kAck) + peers::Frame(kAnswer));
    modem_.Start();
    Run();
    PassedParmsRecord& pp = PassedParms();
    EXPECT_EQ(pp.OutMessage, kAnswer);
    EXPECT_EQ(pp.OutLength, static_cast<int32_t>(kAnswer.size()));
    ASSERT_EQ(host_.Frames().size(), 1u);
    EXPECT_EQ(host_.Frames()[0], kRequest);
    auto controls = host_.Controls();
    EXPECT_EQ(CountOf(controls, peers::kAck), 1);  // the answer acknowledged
    EXPECT_EQ(CountOf(controls, peers::kEot), 1);  // and the call ended
    EXPECT_TRUE(Has(modem_.Commands(), "ATDT5551234"));
    EXPECT_FALSE(modem_.InCall());  // DTR dropped: the modem hung up
    EXPECT_FALSE(Has(modem_.Commands(), "ATH"));
    EXPECT_EQ(SessionPort(0).PortOpen, 0);
    EXPECT_EQ(SessionPort(0).Connected, 0);
    EXPECT_NE(pp.ComReq, 9);
}

TEST_F(Session, BusyPrimaryRedialsTheAlternateNumber) {
    modem_.SetDialResult("5551", "BUSY");
    modem_.SetConnectGreeting(std::string(1, peers::kNak));
    PassedParms().Phone[1] = "5559876";
    host_.AnswerNext(std::string(1, peers::kAck) + peers::Frame(kAnswer));
    modem_.Start();
    Run();
    auto commands = modem_.Commands();
    auto primary = std::find(commands.begin(), commands.end(), "ATDT5551234");
    auto alternate = std::find(commands.begin(), commands.end(), "ATDT5559876");
    ASSERT_NE(primary, commands.end());
    ASSERT_NE(alternate, commands.end());
    EXPECT_LT(primary, alternate);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATDT5559876"), 1);
    EXPECT_EQ(PassedParms().OutMessage, kAnswer);
    // The busy attempt is hung up with the escape and ATH before the
    // redial; the call on the alternate ends as any other: EOT to the host,
    // then DTR dropped, so no ATH follows it.
    auto ath = std::find(commands.begin(), commands.end(), "ATH");
    ASSERT_NE(ath, commands.end());
    EXPECT_LT(primary, ath);
    EXPECT_LT(ath, alternate);
    EXPECT_EQ(std::find(alternate, commands.end(), "ATH"), commands.end());
    EXPECT_EQ(CountOf(host_.Controls(), peers::kEot), 1);
    EXPECT_FALSE(modem_.InCall());
    EXPECT_EQ(SessionPort(0).Connected, 0);
}

TEST_F(Session, WrongBlockCheckIsNakedAndTheResentAnswerTaken) {
    modem_.SetConnectGreeting(std::string(1, peers::kNak));
    std::string bad = peers::Frame(kAnswer);
    bad.back() = static_cast<char>(bad.back() ^ 0x01);
    host_.AnswerNext(std::string(1, peers::kAck) + bad);
    host_.AnswerNakNext(peers::Frame(kAnswer));
    modem_.Start();
    Run();
    EXPECT_EQ(PassedParms().OutMessage, kAnswer);
    EXPECT_EQ(CountOf(host_.Controls(), peers::kNak), 1);
}

// A terminal slower than its host: after each thing it writes it runs again
// only once the line has brought something back (or a second has passed),
// as a busy machine may leave it. The host's answer that came meanwhile is
// the answer: it is never thrown away as input that was there before.
class SlowTerminalClock : public peers::FastClock {
  public:
    explicit SlowTerminalClock(int line) : line_(line) {}
    void Written(int fd, const char* data, size_t n) override {
        FastClock::Written(fd, data, n);
        platform::PollReadable(line_, 1000);
    }

  private:
    int line_;
};

TEST_F(Session, AnswerThatCameBeforeTheTerminalRanAgainIsTaken) {
    SlowTerminalClock slow(pty_.slave());
    platform::SetClock(&slow);
    modem_.SetConnectGreeting(std::string(1, peers::kNak));
    host_.AnswerNext(std::string(1, peers::kAck) + peers::Frame(kAnswer));
    modem_.Start();
    Run();
    EXPECT_EQ(PassedParms().OutMessage, kAnswer);
    ASSERT_EQ(host_.Frames().size(), 1u);
    EXPECT_EQ(host_.Frames()[0], kRequest);
}

TEST_F(Session, HangsUpWithEscapeAndAthWhenTheCarrierIsNotWired) {
    modem_.SetReportCarrier(false);
    modem_.SetConnectGreeting(std::string(1, peers::kNak));
    host_.AnswerNext(std::string(1, peers::kAck) + peers::Frame(kAnswer));
    modem_.Start();
    Run();
    EXPECT_EQ(PassedParms().OutMessage, kAnswer);
    // The hang-up may still be on its way to the modem when the session
    // returns (the port is closed behind it), so the modem is awaited.
    EXPECT_TRUE(test::Eventually([this] { return Has(modem_.Commands(), "ATH"); }));
    EXPECT_TRUE(test::Eventually([this] { return !modem_.InCall(); }));
}

// What a bad line sends after the request; each must end the session as
// given up, within its time-outs, with no answer handed over.
struct BadLine {
    const char* name;
    std::string reply;
    bool naked;  // the engine refuses a block
};

TEST_F(Session, BadLinesEndInFailureWithinTheirTimeouts) {
    const BadLine cases[] = {
        {"silence", "", false},
        {"garbage", "\x7f\x13garbage bytes\xff", false},
        {"frame without ETX", std::string(1, peers::kAck) + "\x02" + "APPROVED 1", true},
        {"wrong LRC every time", std::string(1, peers::kAck) + "\x02" + "APPROVED\x03" + "Z", true},
        {"reply longer than any buffer",
         std::string(1, peers::kAck) + "\x02" + std::string(1500, 'A'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        peers::PtyPair pty;
        peers::ModemWire wire;
        peers::BlockHost host;
        peers::HayesModem modem(pty.master(), &wire);
        modem.SetEvenParity(true);
        SetSerialDeviceName(pty.slavePath());
        SetModemLines(&wire);
        modem.SetHost([&](const std::string& in) { return host.Feed(in); });
        modem.SetConnectGreeting(std::string(1, peers::kNak));
        host.AnswerNext(c.reply);
        for (int i = 0; i < 4; ++i) host.AnswerNakNext(c.reply.substr(c.reply.empty() ? 0 : 1));
        modem.Start();
        Run();
        modem.Stop();
        closecom();
        EXPECT_EQ(PassedParms().ComReq, 9);
        EXPECT_EQ(PassedParms().OutMessage, "");
        EXPECT_EQ(CountOf(host.Controls(), peers::kNak) > 0, c.naked);
        EXPECT_FALSE(modem.InCall());
        // Within the time-outs of the engine's clock: a peer's silence costs
        // the engine its time-outs, whatever the wall's time of the run.
        EXPECT_LT(engineElapsed_, 150000);
    }
}

TEST_F(Session, X25PadDialogueCallsTheHostAddress) {
    peers::PadPeer pad("31010047", [this](const std::string& in) { return host_.Feed(in); });
    modem_.SetHost([&](const std::string& in) { return pad.Feed(in); });
    PassedParms().NetAddr[0] = "A31010047";
    host_.AnswerNext(std::string(1, peers::kAck) + peers::Frame(kAnswer));
    modem_.Start();
    Run();
    EXPECT_EQ(pad.CalledAddress(), "31010047");
    EXPECT_TRUE(pad.Connected());
    EXPECT_EQ(PassedParms().OutMessage, kAnswer);
    ASSERT_EQ(host_.Frames().size(), 1u);
}

TEST_F(Session, X25PadRefusalGivesUpTheCall) {
    peers::PadPeer pad("99999999", [this](const std::string& in) { return host_.Feed(in); });
    modem_.SetHost([&](const std::string& in) { return pad.Feed(in); });
    PassedParms().NetAddr[0] = "A31010047";
    modem_.Start();
    Run();
    EXPECT_EQ(pad.CalledAddress(), "31010047");
    EXPECT_FALSE(pad.Connected());
    EXPECT_EQ(PassedParms().ComReq, 9);
    EXPECT_TRUE(host_.Frames().empty());
}

TEST_F(Session, SecondRequestReusesTheOpenLine) {
    modem_.SetConnectGreeting(std::string(1, peers::kNak));
    PassedParmsRecord& pp = PassedParms();
    pp.KeepLineOpen = 1;  // more exchanges follow
    pp.EndDecision = 0;
    host_.AnswerNext(std::string(1, peers::kAck) + peers::Frame(kAnswer));
    host_.AnswerNext(std::string(1, peers::kAck) + peers::Frame("APPROVED 2"));
    modem_.Start();
    Run();
    EXPECT_EQ(pp.OutMessage, kAnswer);
    EXPECT_TRUE(modem_.InCall());
    pp.OutMessage = peers::Frame("AUTH 2");
    pp.OutLength = static_cast<int32_t>(pp.OutMessage.size());
    Run();
    EXPECT_EQ(pp.OutMessage, "APPROVED 2");
    auto commands = modem_.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATDT5551234"), 1);  // one call
    ASSERT_EQ(host_.Frames().size(), 2u);
}

TEST_F(Session, ComReq15KeepsTheAnswerFieldsAndSendsNothing) {
    PassedParmsRecord& pp = PassedParms();
    pp.ComReq = 15;
    pp.OutMessage = "KEEP";
    pp.OutLength = 4;
    modem_.Start();
    Run();
    EXPECT_EQ(pp.OutMessage, "KEEP");
    EXPECT_TRUE(modem_.Commands().empty());
}

TEST_F(Session, TcpLinkCarriesTheExchange) {
    peers::BlockHost tcpBlocks;
    tcpBlocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame(kAnswer));
    peers::TcpHost tcp([&](const std::string& in) { return tcpBlocks.Feed(in); });
    tcp.Start();
    PassedParmsRecord& pp = PassedParms();
    pp.HardwareText[0] = "TCP1~127.0.0.1:" + std::to_string(tcp.port());
    Run();
    EXPECT_EQ(pp.OutMessage, kAnswer);
    ASSERT_EQ(tcpBlocks.Frames().size(), 1u);
    EXPECT_EQ(tcpBlocks.Frames()[0], kRequest);
    EXPECT_TRUE(modem_.Commands().empty());
    EXPECT_FALSE(TcpSocketOpen());
    tcp.Stop();
}

TEST_F(Session, CloserThreadIsStoppedAndJoinedByTheNextSession) {
    modem_.SetConnectGreeting(std::string(1, peers::kNak));
    host_.AnswerNext(std::string(1, peers::kAck) + peers::Frame(kAnswer));
    PassedParms().Bank = 't';
    ProcStoreNum('t', ProcessorCode);
    ProcStoreNum(1, HostCloseMode);
    modem_.Start();
    Run();
    EXPECT_EQ(PassedParms().OutMessage, kAnswer);
    EXPECT_TRUE(CloserThreadRunning());
    auto start = std::chrono::steady_clock::now();
    StopCloserThread();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_FALSE(CloserThreadRunning());
    EXPECT_LT(ms, 200);
}

// ---- single steps -------------------------------------------------------------

TEST(SessionSend, EvenParityIsAppliedOnConnectedLines) {
    ResetEngineForTests();
    platform::ManualClock clock;
    platform::SetClock(&clock);
    peers::PtyPair pty;
    SetSerialDeviceName(pty.slavePath());
    int32_t port = 0, baud = 1200, status = 0, limit = 0;
    std::string parity = "N";
    OpenActivePort(port, baud, parity, status, std::string("\x04\x03") + "0" + "1016", limit);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(limit, 3);
    PassedParms().ParityStrip = -1;
    SessionPort(0).Connected = -1;
    SessionPort(0).DirectConnect = -1;
    std::string text = "AC";
    ComSendText(text);
    EXPECT_EQ(text, std::string("A\xC3"));
    EXPECT_EQ(peers::ReadUntil(pty.master(), "\xC3", 1000), std::string("A\xC3"));
    std::string empty;
    ComSendText(empty);  // sends nothing
    closecom();
    platform::SetClock(nullptr);
    ResetEngineForTests();
}

// What a host sent after an unframed line waits on the open line and is
// taken later, without a send and without a wait: as the session hands an
// answer on (parity stripped where the line strips it, control characters
// as "~", upper case). A line that is no longer connected is not read.
TEST(SessionSend, HostTextWaitingOnTheLineIsTakenWithoutSendingOrWaiting) {
    const struct {
        const char* name;
        std::string sent;  // what the host sends
        bool connected;
        bool strip;
        std::string taken;
    } cases[] = {
        {"a refusal", "File refused\r", true, false, "FILE REFUSED~"},
        {"a NAK alone", "\x15", true, false, "~"},
        // "OK" and CR in even parity: O (0x4F) and CR (0x0D) carry the
        // parity bit, K (0x4B) does not.
        {"seven bits with parity", "\xCF\x4B\x8D", true, true, "OK~"},
        {"a line no longer connected", "LATE\r", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        peers::PtyPair pty;
        SetSerialDeviceName(pty.slavePath());
        int32_t port = 0, baud = 9600, status = 0, limit = 0;
        std::string parity = "N";
        OpenActivePort(port, baud, parity, status, std::string("\x04\x03") + "1" + "1016", limit);
        ASSERT_EQ(status, 0);
        PassedParms().ParityStrip = c.strip ? -1 : 0;
        SessionPort(0).Connected = c.connected ? -1 : 0;
        SessionPort(0).DirectConnect = -1;
        // Nothing waits yet: nothing is taken, at once.
        EXPECT_EQ(TakeWaitingHostText(), "");
        ASSERT_TRUE(peers::WriteAllFd(pty.master(), c.sent));
        if (c.connected) {
            std::string taken;
            EXPECT_TRUE(test::Eventually([&] {
                taken += TakeWaitingHostText();
                return taken.size() >= c.taken.size();
            }));
            EXPECT_EQ(taken, c.taken);
            EXPECT_EQ(TakeWaitingHostText(), "");  // taken once
        } else {
            EXPECT_TRUE(test::Eventually([] { return ComInputEmpty() == 0; }));
            EXPECT_EQ(TakeWaitingHostText(), "");
        }
        closecom();
        ClearSerialDeviceName();
    }
    ResetEngineForTests();
}

TEST(PortOpening, SelectionOnlyOpensNothingAndBaudWraps) {
    ResetEngineForTests();
    int32_t port = 1, baud = -7936, status = -1, limit = 0;
    std::string parity = "N";
    OpenActivePort(port, baud, parity, status, "tcp and ssl", limit);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(TcpLinkActive());
    EXPECT_FALSE(SslLinkActive());
    EXPECT_EQ(ActivePortNumber(), 1);
    ResetEngineForTests();
}

// No secured transport exists: opening such a link must fail with the link
// error text rather than report a connection that carries nothing.
TEST(PortOpening, SecuredLinkFailsWithTheLinkErrorText) {
    ResetEngineForTests();
    const std::string failure = ComErrorText(0, -1);
    struct Case {
        int32_t statusIn, statusOut;
    } cases[] = {{0, -1}, {5, -1}, {-2, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statusIn);
        ResetEngineForTests();
        int32_t port = 0, baud = -7936, status = c.statusIn, limit = 0;
        std::string parity = "N";
        OpenActivePort(port, baud, parity, status, "SSL link", limit);
        EXPECT_EQ(status, c.statusOut);
        EXPECT_TRUE(SslLinkActive());
        EXPECT_FALSE(TcpLinkActive());
        EXPECT_FALSE(PortIsOpen());
        EXPECT_EQ(baud, 57600);
        auto log = RecentLinkLog();
        EXPECT_TRUE(std::find(log.begin(), log.end(), failure) != log.end());
    }
    // Selection only still opens nothing and says nothing.
    ResetEngineForTests();
    int32_t port = 0, baud = 1200, status = -1, limit = 0;
    std::string parity = "N";
    OpenActivePort(port, baud, parity, status, "SSL link", limit);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(RecentLinkLog().empty());
    ResetEngineForTests();
}

TEST_F(Session, SecuredLinkEndsTheSessionAsFailed) {
    PassedParmsRecord& pp = PassedParms();
    pp.HardwareText[0] = "SSL1~127.0.0.1:1";
    modem_.Start();
    Run();
    EXPECT_EQ(pp.ComReq, 9);
    EXPECT_EQ(pp.OutMessage, "");
    EXPECT_TRUE(modem_.Commands().empty());
    auto log = RecentLinkLog();
    EXPECT_TRUE(std::find(log.begin(), log.end(), ComErrorText(0, -1)) != log.end());
    EXPECT_LT(elapsed_, 10000);
}

}  // namespace
