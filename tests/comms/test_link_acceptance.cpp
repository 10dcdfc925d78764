// The links against real programs on real lines: two pseudo-terminals
// joined by socat stand for a serial cable between the engine and a host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "comms/comms.h"
#include "comms/link_log.h"
#include "comms/session.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/block_host.h"
#include "peers/fast_clock.h"
#include "peers/hayes_modem.h"
#include "peers/socat_pty.h"
#include "peers/tty_program.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

int CountOf(const std::vector<char>& v, char c) {
    return static_cast<int>(std::count(v.begin(), v.end(), c));
}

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
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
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

TEST(ReceivedBlock, NumberAndCrcDecide) {
    std::string data(128, 'x');
    data[5] = '\x80';
    int32_t number = 4;
    BuildYmodemBlock(data, number, 1);
    const std::string good = data + ProcFetch(MessageBody);
    EXPECT_TRUE(ReceivedBlockGood(good, 5));
    EXPECT_FALSE(ReceivedBlockGood(good, 4));  // a repeat of the last block
    EXPECT_FALSE(ReceivedBlockGood(good, 261));
    EXPECT_FALSE(ReceivedBlockGood(good, -1));
    std::string damaged = good;
    damaged[40] ^= 0x01;
    EXPECT_FALSE(ReceivedBlockGood(damaged, 5));
    std::string badCheck = good;
    badCheck.back() ^= 0x01;
    EXPECT_FALSE(ReceivedBlockGood(badCheck, 5));
    // The number and its complement must agree.
    std::string badComplement = good;
    badComplement[2] ^= 0x10;
    EXPECT_FALSE(ReceivedBlockGood(badComplement, 5));
    for (size_t n = 0; n < 6; ++n) EXPECT_FALSE(ReceivedBlockGood(good.substr(0, n), 5)) << n;
}

// The engine's port on one end of the cable receives what sx or sb sends:
// each block is read whole from the port and checked by number and CRC;
// a good block is acknowledged, a bad one refused.
class EngineReceiver {
  public:
    // One block, EOT, or what came before the time ran out.
    std::string ReadBlock(int ms) {
        std::string b;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (ComInputEmpty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            int n = 1;
            b += cominput_str(n);
            if (b.empty()) continue;
            if (b[0] == '\x04') return b;
            if (b[0] != '\x01' && b[0] != '\x02') {
                b.clear();  // noise between blocks
                continue;
            }
            if (b.size() == (b[0] == '\x01' ? 133u : 1029u)) return b;
        }
        return b;
    }
    void Send(const std::string& text) { comprint(text); }
    // Receives data blocks from `number` on until EOT; false when the
    // sender gives up or a block never comes whole.
    bool ReceiveFile(int32_t number, std::string& file, int& refused) {
        for (int quiet = 0; quiet < 5;) {
            std::string b = ReadBlock(3000);
            if (b == "\x04") return true;
            if (b.empty() || b.size() < 133) {
                ++quiet;
                Send("\x15");
                continue;
            }
            if (ReceivedBlockGood(b, number)) {
                file += b.substr(3, b.size() - 5);
                number = (number + 1) % 256;
                Send("\x06");
            } else {
                ++refused;
                Send("\x15");
            }
        }
        return false;
    }
};

class FromLrzsz : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEngineForTests();
        for (size_t i = 0; i < 1300; ++i)
            content_.push_back(static_cast<char>((i * 13 + i / 256) % 256));
        std::ofstream(dir_.file("data.bin"), std::ios::binary) << content_;
    }
    void TearDown() override {
        closecom();
        ResetEngineForTests();
    }
    // Opens the engine's port on the cable as a plain serial line.
    bool OpenPort(const std::string& path) {
        SetSerialDeviceName(path);
        int32_t port = 0, baud = 9600, status = 0, limit = 0;
        std::string parity = "N";
        OpenActivePort(port, baud, parity, status, std::string("\x04\x03") + "1" + "1016", limit);
        return status == 0;
    }
    bool Finish(pid_t pid, bool ok) {
        if (!ok) kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    test::TempDir dir_;
    std::string content_;
};

TEST_F(FromLrzsz, XmodemBlocksFromSxArriveIntact) {
    peers::SocatPty cable;
    ASSERT_TRUE(cable.ok()) << cable.report();
    ASSERT_TRUE(OpenPort(cable.first()));
    pid_t pid = peers::StartOnTty(cable.second(), {"sx", "-q", "-b", "data.bin"});
    EngineReceiver rx;
    std::string file;
    int refused = 0;
    rx.Send("C");  // CRC mode
    bool ok = rx.ReceiveFile(1, file, refused);
    if (ok) rx.Send("\x06");
    ASSERT_TRUE(Finish(pid, ok));
    ASSERT_GE(file.size(), content_.size());
    EXPECT_EQ(file.substr(0, content_.size()), content_);
    EXPECT_EQ(file.find_first_not_of('\x1A', content_.size()), std::string::npos);
    EXPECT_EQ(refused, 0);
}

TEST_F(FromLrzsz, YmodemBatchFromSbArrivesIntact) {
    peers::SocatPty cable;
    ASSERT_TRUE(cable.ok()) << cable.report();
    ASSERT_TRUE(OpenPort(cable.first()));
    pid_t pid = peers::StartOnTty(cable.second(), {"sb", "-q", "data.bin"});
    EngineReceiver rx;
    int refused = 0;
    rx.Send("C");
    std::string header = rx.ReadBlock(5000);
    bool ok = ReceivedBlockGood(header, 0);
    EXPECT_EQ(header.substr(3, 9), std::string("data.bin") + '\0');
    std::string file;
    if (ok) {
        rx.Send(
            "\x06"
            "C");
        ok = rx.ReceiveFile(1, file, refused);
    }
    if (ok) {
        rx.Send("\x15");  // the first EOT is refused, as a YMODEM receiver does
        ok = rx.ReadBlock(3000) == "\x04";
    }
    if (ok) {
        rx.Send(
            "\x06"
            "C");
        std::string end = rx.ReadBlock(3000);
        ok = ReceivedBlockGood(end, 0) && end[3] == '\0';  // the empty header ends the batch
        rx.Send("\x06");
    }
    ASSERT_TRUE(Finish(pid, ok));
    // The header gives the length; the padding goes.
    EXPECT_EQ(file.substr(0, content_.size()), content_);
    EXPECT_EQ(refused, 0);
}

}  // namespace
