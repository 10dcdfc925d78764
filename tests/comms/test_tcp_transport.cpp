/*
 * Runs the engine's TCP link against peers on the loopback address. A test opens the link with a
 * hardware text of the form "TCP1~host:port", sends through comprint or tcpprint, and polls for
 * the answer because it arrives in its own time. The checks look at the result code, the bytes at
 * both ends, the recent link log and, for a refused connection, the file tcp.dbg. Link, active
 * port and timeout are engine-wide state, so the fixture resets the engine before and after each
 * test.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "comms/comms.h"
#include "comms/link_log.h"
#include "core/engine_reset.h"
#include "peers/block_host.h"
#include "peers/pty_pair.h"
#include "peers/tcp_host.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

// Looks for the text inside single log lines, so a text split over two lines is not found.
bool TcpLogHas(const std::string& text) {
    auto lines = RecentLinkLog();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Waits for a condition the peer brings about, at most two seconds.
template <class F>
bool TcpTransportAwait(F f) {
    // The condition is tested before the clock, so one that already holds costs no sleep. It may
    // run many times, and callers use that to drain input or poll the socket inside it.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A port that nothing listens on: bound for a moment and let go.
int FreePort() {
    peers::TcpHost probe(nullptr);
    return probe.port();
}

class TcpLink : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEngineForTests();
        // Set after the reset. The short limit keeps the silent-host test quick, since that
        // connection can end only by timing out.
        SetTcpConnectTimeoutMs(300);
    }
    void TearDown() override { ResetEngineForTests(); }
    int Open(const std::string& hw, int port = 0) {
        // A marker that TcpOpen has to overwrite. If it comes back as 12345, the open did nothing
        // because a connection was already there.
        int result = 12345;
        TcpOpen(port, hw, result);
        return result;
    }
    test::TempDir dir_;
};

TEST_F(TcpLink, ExchangesThroughThePortLayer) {
    peers::BlockHost block;
    block.AnswerNext(std::string(1, peers::kAck) + peers::Frame("APPROVED"));
    peers::TcpHost host([&](const std::string& in) { return block.Feed(in); });
    host.Start();
    ASSERT_EQ(Open("TCP1~127.0.0.1:" + std::to_string(host.port()) + "~extra text"), 0);
    EXPECT_TRUE(TcpLogHas("extra text"));
    // From here the port-layer calls (PortIsOpen, comprint, cominput_str, closecom) work on the
    // socket.
    SetTcpLinkActive(true);
    EXPECT_TRUE(PortIsOpen());
    comprint(peers::Frame("AUTH 4111111111111111"));
    std::string reply;
    std::string want = std::string(1, peers::kAck) + peers::Frame("APPROVED");
    ASSERT_TRUE(TcpTransportAwait([&] {
        // Takes whatever has arrived, one character at a time. The reply is collected across polls
        // because TCP may deliver the acknowledgement and the frame in separate pieces.
        while (!ComInputEmpty()) {
            int n = 1;
            reply += cominput_str(n);
        }
        return reply == want;
    })) << reply;
    ASSERT_EQ(block.Frames().size(), 1u);
    EXPECT_EQ(block.Frames()[0], "AUTH 4111111111111111");
    EXPECT_FALSE(TcpLogHas("4111111111111111"));  // card numbers never reach the log
    // A second open while connected builds nothing new.
    EXPECT_EQ(Open("TCP1~127.0.0.1:" + std::to_string(host.port())), 12345);
    EXPECT_EQ(host.Accepted(), 1);
    closecom();
    EXPECT_FALSE(TcpSocketOpen());
    EXPECT_FALSE(PortIsOpen());
    host.Stop();
}

TEST_F(TcpLink, ReceiveBufferIsReadOneCharacterAtATime) {
    peers::TcpHost host([](const std::string&) { return std::string("ABCDEFGHIJKLMNOPQRST"); });
    host.Start();
    ASSERT_EQ(Open("TCP1~127.0.0.1:" + std::to_string(host.port())), 0);
    // What is sent does not matter: the host's handler answers any input with the same twenty
    // letters.
    tcpprint("?");
    unsigned available = 0;
    // m_tcpRead gives 0 once characters are waiting, with their number in available, and 1 when
    // there are none, as the check after the last character shows.
    ASSERT_TRUE(TcpTransportAwait([&] { return m_tcpRead(&available) == 0; }));
    EXPECT_EQ(available, 20u);
    std::string got;
    for (int i = 0; i < 20; ++i) got += TcpReadChar();
    EXPECT_EQ(got, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(TcpReadChar(), "");
    EXPECT_EQ(m_tcpRead(&available), 1);
    // The log shows slices of the received block: TranCode is its first two characters, and
    // NorwestMerchID here runs from the fifth, E, to the twentieth, T.
    EXPECT_TRUE(TcpLogHas("TranCode AB"));
    EXPECT_TRUE(TcpLogHas("NorwestMerchID EFGHIJKLMNOPQRST"));
    host.Stop();
}

// Packed replies carry zero bytes: each is read as a character of its own.
TEST_F(TcpLink, ZeroBytesAreCharacters) {
    // The length is given because a string built from the bare literal would end at the first zero
    // byte, after two characters.
    const std::string sent("\x01\x10\x00\x00\x30\x00", 6);
    peers::TcpHost host([&](const std::string&) { return sent; });
    host.Start();
    ASSERT_EQ(Open("TCP1~127.0.0.1:" + std::to_string(host.port())), 0);
    tcpprint("?");
    unsigned available = 0;
    ASSERT_TRUE(TcpTransportAwait([&] { return m_tcpRead(&available) == 0; }));
    ASSERT_EQ(available, 6u);
    std::string got;
    // A zero byte returned as an empty string would add nothing here, and the comparison below
    // would then fail on the length.
    for (int i = 0; i < 6; ++i) got += TcpReadChar();
    EXPECT_EQ(got, sent);
    EXPECT_EQ(TcpReadChar(), "");
    host.Stop();
}

TEST_F(TcpLink, RefusedOrSilentHostsAreFailures) {
    int port = FreePort();
    int r = Open("TCP1~127.0.0.1:" + std::to_string(port));
    EXPECT_NE(r, 0);
    EXPECT_FALSE(TcpSocketOpen());
    std::ifstream dbg("tcp.dbg", std::ios::binary);
    std::stringstream all;
    all << dbg.rdbuf();
    // The log entry goes on after the line break with a blank and a zero byte. The zero is added
    // as a one-character string, since a literal would end there.
    EXPECT_NE(all.str().find("error = " + std::to_string(r) + "\n " + std::string(1, '\0')),
              std::string::npos);
    // A host whose queue of connections is full never answers: the time-out
    // is a failure too.
    int full = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(full, 0), 0);
    // The bind left the port at zero, so the system chose one; this reads it back for the
    // connections below.
    socklen_t len = sizeof a;
    getsockname(full, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, so that connect returns at once even when the queue has no room. These
        // sockets stay open until the end to keep the queue full while the link tries to connect.
        int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    EXPECT_NE(Open("TCP1~127.0.0.1:" + std::to_string(ntohs(a.sin_port))), 0);
    EXPECT_FALSE(TcpSocketOpen());
    for (int f : fillers) close(f);
    close(full);
}

// A serial device on a port of its own (a PIN pad) beside the host's TCP
// link: whichever was opened last, the port made active gets the bytes.
TEST_F(TcpLink, TheActivePortGetsTheBytesBesideAnOpenLink) {
    for (bool serialFirst : {true, false}) {
        SCOPED_TRACE(serialFirst ? "serial port opened first" : "link opened first");
        ResetEngineForTests();
        peers::PtyPair pad;
        ::setenv("NVX_COM2", pad.slavePath().c_str(), 1);
        peers::TcpHost host([](const std::string&) { return std::string(); });
        host.Start();
        int padPort = 2, linkPort = 0;
        // The opener works on the active port, so the port is chosen first and the link flag is
        // turned off for the serial device.
        auto openPad = [&] {
            SetActivePort(padPort);
            SetTcpLinkActive(false);
            int base = 760;
            opencomx(base);
            ASSERT_EQ(TakeLinkErrorCode(), 0);
        };
        auto openLink = [&] {
            SetActivePort(linkPort);
            ASSERT_EQ(Open("TCP1~127.0.0.1:" + std::to_string(host.port()), linkPort), 0);
            SetTcpLinkActive(true);
        };
        if (serialFirst) {
            openPad();
            openLink();
        } else {
            openLink();
            openPad();
        }
        // Only the port number changes from here on. The link flag stays as the last opener left
        // it, true with the serial port first and false with the link first, and the bytes must
        // reach the right peer in both cases.
        SetActivePort(padPort);
        comprint("TO PAD");
        SetActivePort(linkPort);
        comprint("TO HOST");
        EXPECT_EQ(peers::ReadUntil(pad.master(), "TO PAD", 1000), "TO PAD");
        EXPECT_TRUE(TcpTransportAwait([&] { return host.Received() == "TO HOST"; }))
            << host.Received();
        // closecom closes the active port, so each port is made active before its own close.
        SetActivePort(padPort);
        closecom();
        SetActivePort(linkPort);
        closecom();
        host.Stop();
        ::unsetenv("NVX_COM2");
    }
}

TEST_F(TcpLink, HardwareTextNamesHostAndPort) {
    // Without a port the link uses 5000; a port that is zero or not a number becomes 9. Only a
    // result of -1 is compared exactly. The rows with 1 depend on whether something listens on
    // that port of the machine, so they need only be non-zero when no socket is open.
    struct Case {
        std::string hw;
        std::string logged;
        int result;
    } cases[] = {
        {"TCP1~127.0.0.1", "(port 5000)", 1},
        {"TCP1~127.0.0.1:abc", "(port 9)", 1},
        {"TCP1~127.0.0.1:0", "(port 9)", 1},
        {"TCP1", "Unable to find tilta from the hardware string", -1},
        {"TCP1~:80", "Hostname ", -1},
    };
    for (const auto& c : cases) {
        ResetEngineForTests();
        SetTcpConnectTimeoutMs(300);
        int r = Open(c.hw);
        EXPECT_TRUE(TcpLogHas(c.logged)) << c.hw;
        if (c.result == -1) {
            EXPECT_EQ(r, -1) << c.hw;
        }
        if (!TcpSocketOpen()) {
            EXPECT_NE(r, 0) << c.hw;
        }
        closecom();
    }
}

TEST_F(TcpLink, HostHangingUpMakesTheNextOpenReconnect) {
    peers::TcpHost host(nullptr);
    host.Start();
    std::string hw = "TCP1~127.0.0.1:" + std::to_string(host.port());
    ASSERT_EQ(Open(hw), 0);
    // A connection can complete in the system's queue before the host accepts it, so the test
    // waits until the host really holds it and can hang up.
    ASSERT_TRUE(TcpTransportAwait([&] { return host.Accepted() == 1; }));
    host.Hangup();
    unsigned available = 0;
    // The hang-up is noticed by reading: m_tcpRead reports no data and the socket is then found
    // closed. Without the read in the loop nothing would look at the connection.
    ASSERT_TRUE(TcpTransportAwait([&] { return m_tcpRead(&available) == 1 && !TcpSocketOpen(); }));
    tcpprint("lost");
    EXPECT_EQ(TakeLinkErrorCode(), -1);
    // The result is 0 and not the marker 12345, which shows that a new connection was made.
    EXPECT_EQ(Open(hw), 0);
    EXPECT_TRUE(TcpTransportAwait([&] { return host.Accepted() == 2; }));
    host.Stop();
}

}  // namespace
