/*
 * Drives the engine's serial port layer against a pseudo-terminal: the engine opens the slave side
 * by path, and the test plays the far end on the master side. The fixtures build on one base that
 * installs a manual clock, names the device and closes the port again. Layers on top add a clock
 * that answers during a wait, a simulated modem with a block host behind it, or a dialling link in
 * place of the device. Engine state is global, so every fixture resets it before and after a test,
 * and clocks, modem lines and device names must be set before the port is opened.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "comms/comms.h"
#include "comms/link_log.h"
#include "comms/port_internal.h"
#include "comms/session_state.h"
#include "core/engine_reset.h"
#include "nvxdll32.h"
#include "peers/block_host.h"
#include "peers/hayes_modem.h"
#include "peers/pty_pair.h"
#include "platform/clock.h"
#include "support/line_wait_clock.h"

namespace {

using namespace nvx;

// Real time, not the engine's clock: bytes cross the pseudo-terminal in real time, while the
// manual clock stands still unless something moves it, so a deadline taken from it might not come.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool LogHas(const std::string& text) {
    auto lines = RecentLinkLog();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Reads from the active port until `until` has come or a second is up.
std::string ReadPortUntil(const std::string& until, int ms = 1000) {
    // On a time-out the text gathered so far is returned, so callers must check the result. Reads
    // take up to 64 characters, so text that follows `until` may be included too.
    std::string got;
    int64_t end = NowMs() + ms;
    while (got.find(until) == std::string::npos && NowMs() < end) {
        if (ComInputEmpty()) {
            usleep(1000);
            continue;
        }
        // Set afresh on each pass, so the loop does not depend on what the call leaves in it.
        int n = 64;
        got += cominput_str(n);
    }
    return got;
}

class PortLayer : public ::testing::Test {
  protected:
    // The reset comes first, so that the clock, port and device name set after it stay in force.
    // With the device name set, opencomx() uses the pseudo-terminal whatever I/O base it is given.
    void SetUp() override {
        ResetEngineForTests();
        platform::SetClock(&clock_);  // the closing tick passes at once
        int port = 0;
        SetActivePort(port);
        SetSerialDeviceName(pty_.slavePath());
    }
    void TearDown() override {
        // Closing comes first, while the manual clock and any modem lines are still installed. The
        // null pointers then detach the engine from objects that die with the fixture.
        closecom();
        SetModemLines(nullptr);
        platform::SetClock(nullptr);
        ResetEngineForTests();
    }
    // A failed ASSERT here leaves this helper but not the calling test, which runs on with the
    // failure recorded.
    void Open() {
        int base = 1016;
        opencomx(base);
        ASSERT_EQ(TakeLinkErrorCode(), 0);
        ASSERT_TRUE(PortIsOpen());
    }
    platform::ManualClock clock_;
    peers::PtyPair pty_;
};

TEST_F(PortLayer, WritesAndReadsThroughTheDevice) {
    Open();
    comprint("HELLO");
    EXPECT_EQ(TakeLinkErrorCode(), 0);
    EXPECT_EQ(peers::ReadUntil(pty_.master(), "HELLO", 1000), "HELLO");
    ASSERT_TRUE(peers::WriteAllFd(pty_.master(), "AB"));
    EXPECT_EQ(ReadPortUntil("AB"), "AB");
    EXPECT_EQ(ComInputEmpty(), 1);
}

// Checking for input must not lose or repeat a character. Of "XY", a read of one gives "X" and a
// read of up to ten then gives just "Y".
TEST_F(PortLayer, LookAheadIsDeliveredByTheNextReadAndNothingMore) {
    Open();
    ASSERT_TRUE(peers::WriteAllFd(pty_.master(), "XY"));
    // Waits for the far end's bytes to arrive, and by polling makes the engine look ahead before
    // the count is checked.
    int64_t end = NowMs() + 1000;
    while (ComInputEmpty() && NowMs() < end) usleep(1000);
    EXPECT_EQ(ComLOCInt(), 1);
    int one = 1;
    EXPECT_EQ(cominput_str(one), "X");
    int n = 10;
    EXPECT_EQ(cominput_str(n), "Y");
}

TEST_F(PortLayer, LongRepliesAreReadInPiecesWithoutLoss) {
    Open();
    std::string big;
    // The alphabet repeats every 26 characters, so a piece lost, doubled or out of order shows up
    // as a difference in length or content.
    for (int i = 0; i < 3000; ++i) big.push_back(static_cast<char>('a' + i % 26));
    ASSERT_TRUE(peers::WriteAllFd(pty_.master(), big));
    std::string got;
    int64_t end = NowMs() + 2000;
    // An empty read is no failure here; the loop simply asks again until all 3000 characters are
    // in or two seconds have passed.
    while (got.size() < big.size() && NowMs() < end) {
        int n = 100000;  // far more than any buffer: only what waits comes back
        got += cominput_str(n);
    }
    EXPECT_EQ(got, big);
}

TEST_F(PortLayer, MissingDeviceLeavesThePortClosed) {
    SetSerialDeviceName("/nonexistent/tty");
    int base = 1016;
    opencomx(base);
    EXPECT_EQ(TakeLinkErrorCode(), -1);
    EXPECT_FALSE(PortIsOpen());
    EXPECT_TRUE(LogHas("opencomx() : Error opeining port /nonexistent/tty"));
    // Reading a closed port gives an empty string and sets the error code, instead of waiting for
    // input.
    int n = 5;
    EXPECT_EQ(cominput_str(n), "");
    EXPECT_EQ(TakeLinkErrorCode(), -1);
}

TEST_F(PortLayer, SecondOpenOfTheSameDeviceIsRefused) {
    Open();
    // Port 1 resolves to the same path because the device name set in SetUp() is not tied to a
    // port. Port 0 still holds the device, so this open has to fail.
    int other = 1;
    SetActivePort(other);
    int base = 1016;
    opencomx(base);
    EXPECT_EQ(TakeLinkErrorCode(), -1);
    EXPECT_FALSE(PortIsOpen());
    closecom();
    // Port 0 is the one that was opened, so it must be active again for the closecom() in
    // TearDown() to act on it.
    int first = 0;
    SetActivePort(first);
}

TEST_F(PortLayer, ComPortsMapToDevicePaths) {
    // The explicit device name has to go first, so that the path comes from the COM number:
    // NVX_COM3 if set, otherwise /dev/ttyS with the number less one, so COM3 gives ttyS2.
    ClearSerialDeviceName();
    unsetenv("NVX_COM3");
    EXPECT_EQ(ComDevicePath(3), "/dev/ttyS2");
    setenv("NVX_COM3", pty_.slavePath().c_str(), 1);
    EXPECT_EQ(ComDevicePath(3), pty_.slavePath());
    int base = 1000;
    opencomx(base);
    EXPECT_EQ(TakeLinkErrorCode(), 0);
    EXPECT_EQ(ActivePortName(), "COM3");
    closecom();
    unsetenv("NVX_COM3");
    // Besides the four usual PC port addresses, multiples of 256 count up (1280 = 5 * 256 gives
    // COM5), and small numbers are the port itself (12 gives COM12). Zero and an unknown base such
    // as 999 fall back to COM1.
    struct Case {
        int base;
        const char* name;
    } cases[] = {{1016, "COM1"}, {760, "COM2"},  {1000, "COM3"}, {744, "COM4"},  {1280, "COM5"},
                 {1536, "COM6"}, {1792, "COM7"}, {2048, "COM8"}, {2304, "COM9"}, {999, "COM1"},
                 {0, "COM1"},    {2, "COM2"},    {3, "COM3"},    {12, "COM12"},  {256, "COM1"}};
    for (const auto& c : cases) EXPECT_EQ(PortNameForIoBase(c.base), c.name) << c.base;
}

TEST_F(PortLayer, DeviceNameCanBeAComPort) {
    // A COM name given as the device, in lower case here, is looked up through the environment
    // like any other. The variable is needed just until the port is open.
    setenv("NVX_COM12", pty_.slavePath().c_str(), 1);
    SetSerialDeviceName("com12");
    Open();
    unsetenv("NVX_COM12");
}

TEST(PortSettings, DataBitsFollowTheParity) {
    struct Case {
        int baud;
        char parity;
        const char* text;
    } cases[] = {
        {1200, 'N', "baud=1200 parity=N data=8 stop=1"},
        {1200, 'n', "baud=1200 parity=n data=8 stop=1"},
        {2400, 'E', "baud=2400 parity=E data=7 stop=1"},
        {9600, 'O', "baud=9600 parity=O data=7 stop=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(PortSettingsText(c.baud, c.parity), c.text);
}

TEST_F(PortLayer, ConfigureAppliesSpeedParityAndDataBits) {
    Open();
    ComSettings s;
    s.baud = 2400;
    s.parity = "E";
    s.dataBits = 8;  // not used: parity E means 7 data bits
    setcom(s);
    EXPECT_EQ(TakeLinkErrorCode(), 0);
    // Both descriptors refer to the same terminal, so settings the engine makes on its own
    // descriptor can be read back through the test's slave descriptor.
    termios t{};
    ASSERT_EQ(tcgetattr(pty_.slave(), &t), 0);
    // A pseudo-terminal keeps the speed; it forces 8 bits without parity.
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
    s.baud = 1234;  // no such speed
    setcom(s);
    EXPECT_EQ(TakeLinkErrorCode(), -1);
    EXPECT_TRUE(LogHas("setcom() : Unable to set timeouts."));
}

TEST(PortSettings, TextBecomesLineSettings) {
    struct Case {
        const char* text;
        bool ok;
        tcflag_t size, parity;
        speed_t speed;
    } cases[] = {
        {"baud=1200 parity=N data=8 stop=1", true, CS8, 0, B1200},
        {"baud=2400 parity=E data=7 stop=1", true, CS7, PARENB, B2400},
        {"baud=9600 parity=O data=7 stop=1", true, CS7, PARENB | PARODD, B9600},
        {"baud=1234 parity=N data=8 stop=1", false, 0, 0, B0},
        {"baud=1200 parity=Q data=7 stop=1", false, 0, 0, B0},
        {"baud=1200", false, 0, 0, B0},
    };
    for (const auto& c : cases) {
        termios t{};
        ASSERT_EQ(SettingsFromText(c.text, t), c.ok) << c.text;
        // For a refused text just the return value counts; the zeros and B0 in those rows are
        // fillers.
        if (!c.ok) continue;
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.text;
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.parity) << c.text;
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.text;
    }
}

TEST_F(PortLayer, ExportedOpenReportsEachOutcome) {
    // The outcome is in `result`: 0 for open, 1 for settings that were refused, -1 for a device
    // that could not be opened. The return value is 1 even for null arguments, so it cannot tell
    // them apart. Starting at 7 shows that the call really wrote it.
    int unused = 0, baud = 9600, result = 7;
    EXPECT_EQ(ComOpen(&unused, &baud, "N", &result, "COM1016"), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ComClose(), 1);
    baud = 1234;
    ComOpen(&unused, &baud, "N", &result, "COM1016");
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(
        LogHas("ComOpen: Unable to build comm dcb with string: baud=1234 parity=N data=8 stop=1"));
    ComClose();
    SetSerialDeviceName("/nonexistent/tty");
    baud = 9600;
    ComOpen(&unused, &baud, "N", &result, "COM1016");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ComOpen(nullptr, nullptr, nullptr, nullptr, nullptr),
              1);  // no crash on null arguments
}

TEST_F(PortLayer, ExportedReadWriteAndFlush) {
    int unused = 0, baud = 9600, result = 7;
    ComOpen(&unused, &baud, "N", &result, "COM1016");
    ASSERT_EQ(result, 0);
    unsigned count = 99;
    EXPECT_EQ(ComWriteFile("PING", 4, &count), 1);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(peers::ReadUntil(pty_.master(), "PING", 1000), "PING");
    char buf[8] = {};
    EXPECT_EQ(ComReadFile(buf, sizeof buf, &count), 1);
    EXPECT_EQ(count, 0u);  // nothing waits: no failure, no waiting
    ASSERT_TRUE(peers::WriteAllFd(pty_.master(), "stale"));
    // The bytes must have arrived before the flush; otherwise it would find nothing to discard and
    // they could turn up afterwards.
    int64_t end = NowMs() + 1000;
    while (ComEOFInt() && NowMs() < end) usleep(1000);
    EXPECT_EQ(ComFlushBuffer(), 1);
    EXPECT_EQ(ComEOFInt(), 1);
    int port = 0;
    // The setter hands back the pointer it was given, not a copy of the port number.
    EXPECT_EQ(ComSetActivePort(&port), &port);
}

// The requests of the exported entry: "W2" names the device that the port
// layer then opens, "W3" closes it, and a "W3" with nothing open says so.
TEST_F(PortLayer, RequestsW2AndW3DriveThePort) {
    ClearSerialDeviceName();
    ::setenv("NVX_COM9", pty_.slavePath().c_str(), 1);
    // Sends one request line and copies out the answer text. The return value is 0 on success,
    // with "Y" leading the answer, and 1 on failure, with "N" and the reason.
    auto send = [](const char* line, std::string& answer) {
        char buffer[128] = {};
        EngineRequest r{};
        r.request = line;
        r.answerBuffer = buffer;
        r.answerCapacity = sizeof buffer;
        int32_t result = D32NXProcess(&r);
        answer = buffer;
        return result;
    };
    std::string answer;
    EXPECT_EQ(send("\"W2\",\"com9\"", answer), 0);
    EXPECT_EQ(answer, "YOK");
    // Open() passes the base of COM1, yet the text below arrives through NVX_COM9: the name given
    // by "W2" takes precedence over the base.
    Open();
    comprint("ON COM9");
    EXPECT_EQ(peers::ReadUntil(pty_.master(), "ON COM9", 1000), "ON COM9");
    EXPECT_EQ(send("\"W3\"", answer), 0);
    EXPECT_EQ(answer, "YOK");
    EXPECT_FALSE(PortIsOpen());
    comprint("AFTER");
    EXPECT_EQ(TakeLinkErrorCode(), -1);
    EXPECT_EQ(send("\"W3\"", answer), 1);
    EXPECT_EQ(answer, "NNo serial port is open");
    ::unsetenv("NVX_COM9");
}

// The closing bytes of a call (a long last block and the EOT after it) are
// the far end's once the engine has closed the line: the close lets them
// leave, it never throws away what was written. The peer reads only after
// the close.
TEST_F(PortLayer, TheLastBytesWrittenReachThePeerAfterTheLineIsClosed) {
    Open();
    std::string last;
    for (int i = 0; i < 2000; ++i) last.push_back(static_cast<char>('A' + i % 26));
    // The letters before it never contain this byte, so reading until it collects the whole 2001
    // bytes.
    last.push_back('\x04');
    comprint(last);
    ASSERT_EQ(TakeLinkErrorCode(), 0);
    closecom();
    EXPECT_FALSE(PortIsOpen());
    EXPECT_EQ(peers::ReadUntil(pty_.master(), "\x04", 5000), last);
}

TEST_F(PortLayer, ClosingAClosedPortOnlyLogs) {
    closecom();
    EXPECT_TRUE(LogHas("hComHandle is NULL - tapidebug"));
    EXPECT_FALSE(PortIsOpen());
}

TEST_F(PortLayer, PortsOutsideTheTableFailWithoutHarm) {
    // Past the end of the port table. Open, print and write must each report failure, and the
    // input must count as empty, rather than touch an entry that does not exist.
    int bad = kPortCount + 3;
    SetActivePort(bad);
    int base = 1016;
    opencomx(base);
    EXPECT_EQ(TakeLinkErrorCode(), -1);
    comprint("X");
    EXPECT_EQ(TakeLinkErrorCode(), -1);
    EXPECT_EQ(ComInputEmpty(), 1);
    unsigned n = 0;
    EXPECT_EQ(ComWriteFile("X", 1, &n), 0);
    EXPECT_TRUE(LogHas("writing com port"));
    // Back to a port inside the table before TearDown() closes the active one.
    int zero = 0;
    SetActivePort(zero);
}

// ---- the session's wait on a serial line --------------------------------------

// The engine's clock of the tests' TCP waits, whose far end answers the
// moment the engine first sleeps or waits: the answer comes while the
// engine waits. The clock moves only when the engine sleeps or a wait on
// the line ends silent.
class AnsweringClock : public test::LineWaitClock {
  public:
    using test::LineWaitClock::LineWaitClock;
    // Arms a single answer; `fd` is the far end's descriptor, not the one the engine waits on.
    void AnswerFrom(int fd) { fd_ = fd; }
    bool WaitReadable(int fd, int64_t ms) override {
        // The answer is written before the base class looks at the line, so the wait finds it
        // there and need not run out.
        Answer();
        return test::LineWaitClock::WaitReadable(fd, ms);
    }
    void SleepMs(int64_t ms) override {
        Answer();
        test::LineWaitClock::SleepMs(ms);
    }

  private:
    void Answer() {
        if (fd_ >= 0) peers::WriteAllFd(fd_, "A");
        // Disarmed after one byte, so later sleeps and waits behave as on a silent line.
        fd_ = -1;
    }
    int fd_ = -1;
};

class SerialWait : public PortLayer {
  protected:
    void SetUp() override {
        PortLayer::SetUp();
        // Replaces the manual clock set by the base before the port opens, so the whole session
        // runs on the clock that watches the line.
        platform::SetClock(&lineClock_);
        Open();
    }
    AnsweringClock lineClock_{1046858709};
};

// The wait ends when the answer comes, at no cost on the engine's clock;
// looking at the line once a tick, it would have slept a tick first.
TEST_F(SerialWait, AnAnswerEndsTheWaitWhenItComes) {
    lineClock_.AnswerFrom(pty_.master());
    const int64_t before = lineClock_.MonotonicMs();
    SessionSleep(18, true);
    EXPECT_EQ(lineClock_.MonotonicMs() - before, 0);
    ASSERT_EQ(ComInputEmpty(), 0) << "the answer was not waited for";
    int one = 1;
    EXPECT_EQ(cominput_str(one), "A");
}

TEST_F(SerialWait, ASilentLineStillCostsTheWholeWait) {
    const int64_t before = lineClock_.MonotonicMs();
    SessionSleep(18, true);
    EXPECT_GE(lineClock_.MonotonicMs() - before, platform::TicksToMs(18));
    EXPECT_EQ(ComInputEmpty(), 1);
}

// ---- modem lines and the modem simulator --------------------------------------

class ModemLink : public PortLayer {
  protected:
    // The wire and the host are connected before the modem starts, and the modem runs before the
    // port opens, so it is there when the open raises DTR.
    void SetUp() override {
        PortLayer::SetUp();
        SetModemLines(&wire_);
        modem_.SetHost([this](const std::string& in) { return host_.Feed(in); });
        modem_.Start();
        Open();
    }
    void TearDown() override {
        // The modem stops first, while the host, the wire and the pseudo-terminal it uses are all
        // still in place.
        modem_.Stop();
        PortLayer::TearDown();
    }
    peers::ModemWire wire_;
    peers::HayesModem modem_{pty_.master(), &wire_};
    peers::BlockHost host_;
};

TEST_F(ModemLink, DialResultsFollowTheScript) {
    // Results are chosen by how the number begins: "555" applies to ATDT5551234.
    modem_.SetDialResult("555", "BUSY");
    modem_.SetDialResult("666", "NO CARRIER");
    struct Case {
        const char* dial;
        const char* result;
        int carrier;
    } cases[] = {
        {"ATDT5551234\r", "BUSY", 0}, {"ATDT6661234\r", "NO CARRIER", 0}, {"ATZ\r", "OK", 0}};
    for (const auto& c : cases) {
        comprint(c.dial);
        EXPECT_NE(ReadPortUntil(c.result).find(c.result), std::string::npos) << c.dial;
        EXPECT_EQ(CarrierState(), c.carrier);
    }
    modem_.SetNoDialTone(true);
    comprint("ATDT1\r");
    EXPECT_NE(ReadPortUntil("NO DIALTONE").find("NO DIALTONE"), std::string::npos);
}

TEST_F(ModemLink, DroppingDtrEndsTheCall) {
    EXPECT_TRUE(wire_.dtr());  // raised by the open
    comprint("ATDT1234\r");
    EXPECT_NE(ReadPortUntil("CONNECT").find("CONNECT"), std::string::npos);
    EXPECT_EQ(ComCarrierInt(), 1);
    // Zero lowers DTR. The simulated modem then ends the call by itself, reports NO CARRIER and
    // drops the carrier.
    int off = 0;
    EXPECT_EQ(ComDataTerminalReady(&off), 1);
    EXPECT_NE(ReadPortUntil("NO CARRIER").find("NO CARRIER"), std::string::npos);
    EXPECT_EQ(CarrierState(), 0);
}

TEST_F(ModemLink, EscapeAndHangUpEndTheCall) {
    comprint("ATDT1234\r");
    ReadPortUntil("CONNECT");
    // The escape brings the modem back to commands but keeps the call, so the carrier is still up
    // after its OK; it takes ATH to drop it.
    comprint("+++");
    EXPECT_NE(ReadPortUntil("OK").find("OK"), std::string::npos);
    EXPECT_EQ(CarrierState(), 1);
    comprint("ATH\r");
    // Waiting for the reply makes sure the modem has handled the command before the carrier is
    // checked.
    ReadPortUntil("OK");
    EXPECT_EQ(CarrierState(), 0);
    EXPECT_FALSE(modem_.InCall());
}

TEST_F(ModemLink, BlockHostAcknowledgesAGoodFrameAndRefusesABadOne) {
    comprint("ATDT1234\r");
    ReadPortUntil("CONNECT");
    host_.AnswerNext(std::string(1, peers::kAck) + peers::Frame("APPROVED 123"));
    comprint(peers::Frame("AUTH 100"));
    std::string reply = ReadPortUntil(peers::Frame("APPROVED 123"));
    EXPECT_EQ(reply, std::string(1, peers::kAck) + peers::Frame("APPROVED 123"));
    std::string bad = peers::Frame("AUTH 200");
    // Flipping one bit of the last byte spoils the frame without changing its length. The host
    // must answer NAK, count it as bad and leave it out of Frames(), which still holds one entry.
    bad.back() = static_cast<char>(bad.back() ^ 1);
    comprint(bad);
    EXPECT_EQ(ReadPortUntil(std::string(1, peers::kNak)), std::string(1, peers::kNak));
    EXPECT_EQ(host_.BadFrames(), 1);
    ASSERT_EQ(host_.Frames().size(), 1u);
    // The engine's check and the simulator's must agree; the engine's is taken over the text
    // together with its closing \x03.
    EXPECT_EQ(TextLrc(std::string("AUTH 100") + '\x03'),
              static_cast<unsigned char>(peers::BlockCheck("AUTH 100")));
}

// ---- TAPI mode through a link that dials over a pseudo-terminal ---------------

struct TestTapiLink : TapiLinkOps {
    // Static because the engine creates the link through the factory, so a test has no instance to
    // reach. The values outlive a test, and SetUp() sets the line and the dial outcome again.
    static inline int lineFd = -1;
    static inline bool dialWorks = true;
    static inline std::string dialled;
    int handle = -1;
    bool Dial(const std::string& number) override {
        dialled = number;
        handle = dialWorks ? lineFd : -1;
        return dialWorks;
    }
    int DataHandle() override { return handle; }
    bool Read(int fd, char* buffer, int n, unsigned* got) override {
        // The line is non-blocking, so an empty one gives EAGAIN. That counts as a good read of
        // zero bytes; other errors return false.
        ssize_t r = ::read(fd, buffer, static_cast<size_t>(n));
        *got = r > 0 ? static_cast<unsigned>(r) : 0;
        return r >= 0 || errno == EAGAIN;
    }
    bool WriteAll(int fd, const std::string& text) override { return peers::WriteAllFd(fd, text); }
    // Forgets the descriptor without closing it: the fixture owns it and uses it again for the
    // next dial.
    void HangupCall() override { handle = -1; }
    void KeepSettings(char, int, int) override {}
};

class TapiPort : public PortLayer {
  protected:
    void SetUp() override {
        PortLayer::SetUp();
        lineFd_ = ::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        TestTapiLink::lineFd = lineFd_;
        TestTapiLink::dialWorks = true;
        // The factory and the mode must be set before opencomx(), which then succeeds without a
        // call being up. The base teardown later runs before the line is closed, so the engine
        // lets go of it first.
        SetTapiLinkFactory(
            []() -> std::unique_ptr<TapiLinkOps> { return std::make_unique<TestTapiLink>(); });
        SetTapiMode(true);
        int base = 1016;
        opencomx(base);
        ASSERT_EQ(TakeLinkErrorCode(), 0);
    }
    void TearDown() override {
        PortLayer::TearDown();
        ::close(lineFd_);
    }
    int lineFd_ = -1;
};

TEST_F(TapiPort, ModemCommandsAreAnsweredWithNumericOk) {
    // The reply is the digit 0 and a carriage return, queued locally: no call is up to carry the
    // command. One-character reads show that both parts wait in order.
    comprint("ATZ");
    int one = 1;
    EXPECT_EQ(ComInputEmpty(), 0);
    EXPECT_EQ(cominput_str(one), "0");
    EXPECT_EQ(ComInputEmpty(), 0);
    EXPECT_EQ(cominput_str(one), "\r");
}

TEST_F(TapiPort, DialOutcomeIsReadAsAResultDigit) {
    struct Case {
        bool works;
        const char* digit;
    } cases[] = {{true, "5"}, {false, "4"}};
    for (const auto& c : cases) {
        TestTapiLink::dialWorks = c.works;
        // Ends the call of the previous row, so each dial starts without one.
        closecom();
        comprint("TAPI5551234");
        EXPECT_EQ(TestTapiLink::dialled, "5551234");
        char buf[4];
        // The raw read reports zero bytes although a result digit is waiting. The digit stays
        // queued for cominput_str(), which returns "5" after a good dial and "4" after a failed
        // one.
        unsigned got = 9;
        EXPECT_EQ(ComReadFile(buf, 4, &got), 1);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(ComInputEmpty(), 0);
        int one = 1;
        EXPECT_EQ(cominput_str(one), c.digit);
    }
}

TEST_F(TapiPort, DataFlowsOnceTheCallIsUp) {
    comprint("HELLO");  // no call yet: dropped
    EXPECT_EQ(TakeLinkErrorCode(), -1);
    comprint("TAPI123");
    int one = 1;
    // Takes the result digit of the dial off the queue before data is exchanged.
    cominput_str(one);
    comprint("HELLO");
    EXPECT_EQ(TakeLinkErrorCode(), 0);
    EXPECT_EQ(peers::ReadUntil(pty_.master(), "HELLO", 1000), "HELLO");
    unsigned n = 0;
    EXPECT_EQ(ComWriteFile("RAW", 3, &n), 1);  // the plain write on the call's line
    EXPECT_EQ(peers::ReadUntil(pty_.master(), "RAW", 1000), "RAW");
}

}  // namespace
