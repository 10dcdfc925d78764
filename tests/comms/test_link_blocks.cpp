#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "comms/comms.h"
#include "comms/link_log.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/pty_pair.h"
#include "peers/tty_program.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

class Blocks : public ::testing::Test {
  protected:
    void SetUp() override { ResetEngineForTests(); }
    void TearDown() override { ResetEngineForTests(); }
};

TEST_F(Blocks, FramingFollowsModeNumberAndLength) {
    struct Case {
        size_t dataLen;
        int32_t numberIn, mode;
        char start;
        size_t payload;
        int32_t numberOut;
        char pad;
    } cases[] = {
        {10, 0, 1, '\x02', 1024, 1, '\x1A'},    // first CRC block is a 1K block
        {100, 1, 1, '\x01', 128, 2, '\x1A'},    // later short blocks are 128
        {200, 1, 1, '\x02', 1024, 2, '\x1A'},   // longer than 128: 1K
        {128, 4, 0, '\x01', 128, 5, ' '},       // checksum mode, no padding
        {50, 255, 1, '\x01', 128, 0, '\x1A'},   // number wraps to 0
        {1500, 7, 1, '\x02', 1500, 8, '\x1A'},  // too long: not cut
        {300, 7, 0, '\x01', 300, 8, ' '},
    };
    for (const auto& c : cases) {
        std::string data;
        for (size_t i = 0; i < c.dataLen; ++i) data.push_back(static_cast<char>('0' + i % 10));
        std::string original = data;
        int32_t n = c.numberIn;
        BuildYmodemBlock(data, n, c.mode);
        ASSERT_EQ(data.size(), c.payload + 3) << c.dataLen;
        EXPECT_EQ(n, c.numberOut);
        EXPECT_EQ(data[0], c.start);
        EXPECT_EQ(static_cast<unsigned char>(data[1]), c.numberOut);
        EXPECT_EQ(static_cast<unsigned char>(data[2]), 255 - c.numberOut);
        std::string payload = data.substr(3);
        EXPECT_EQ(payload.substr(0, c.dataLen), original);
        EXPECT_EQ(payload.find_first_not_of(c.pad, c.dataLen), std::string::npos);
        std::string check = ProcFetch(MessageBody);
        if (c.mode) {
            EXPECT_EQ(check, Crc16Text(payload));
        } else {
            unsigned sum = 0;
            for (unsigned char ch : payload) sum += ch;
            ASSERT_EQ(check.size(), 1u);
            EXPECT_EQ(static_cast<unsigned char>(check[0]), sum & 0xFF);
        }
    }
    std::string tiny = "A";
    int32_t n = 3;
    ProcStore(std::string("untouched"), MessageBody);
    BuildYmodemBlock(tiny, n, 1);
    EXPECT_EQ(tiny, "A");
    EXPECT_EQ(n, 3);
    EXPECT_EQ(ProcFetch(MessageBody), "untouched");
}

// What a real XMODEM/YMODEM sender does, with the engine's framing: before
// each block it waits for the receiver to ask ("C" or NAK at the start of a
// file, ACK after a good block), sends the block, and sends it again on NAK
// or when the receiver stays silent, a bounded number of times. lrzsz's
// receivers empty their input just after they ask, so a block sent at that
// moment is lost; the receiver then times out and asks again.
class BlockSender {
  public:
    BlockSender(int fd, pid_t receiver) : fd_(fd), receiver_(receiver) {}

    // The receiver has left, and how: lrzsz empties its line when it leaves,
    // so its last answer (the ACK of the EOT) can go with it.
    bool ReceiverGone() {
        if (!gone_ && waitpid(receiver_, &status_, WNOHANG) == receiver_) gone_ = true;
        return gone_;
    }
    bool ReceiverEndedWell() {
        return ReceiverGone() && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
    }

    // Waits for one of the characters in `wanted`; 0 after ms of silence.
    // Anything else on the line is noise and is passed over.
    char Await(const std::string& wanted, int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0 || ReceiverGone()) return 0;
            std::string got = peers::ReadSome(fd_, static_cast<int>(left < 100 ? left : 100), 1);
            if (!got.empty() && wanted.find(got[0]) != std::string::npos) return got[0];
        }
    }

    // Sends `record` once the receiver asks, until it is acknowledged; true
    // on ACK, false on CAN or when the tries are used up.
    bool SendUntilAcked(const std::string& record, bool askFirst) {
        if (askFirst && Await("C\x15", kAskMs) == 0) return false;
        for (int attempt = 0; attempt < kTries && !ReceiverGone(); ++attempt) {
            // A moment for the receiver to finish emptying its input.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            peers::WriteAllFd(fd_, record);
            char r = Await(std::string("\x06\x15\x18") + "C", kSilenceMs);
            if (r == '\x06') return true;
            if (r == '\x18') return false;
            // NAK, a new "C" or silence: the block did not arrive whole.
        }
        return false;
    }

    bool SendBlock(const std::string& payload, int32_t& number, bool askFirst) {
        std::string data = payload;
        BuildYmodemBlock(data, number, 1);
        return SendUntilAcked(data + ProcFetch(MessageBody), askFirst);
    }

  private:
    static constexpr int kTries = 8;
    static constexpr int kSilenceMs = 2500;  // the receivers run with a 2 s time-out
    static constexpr int kAskMs = 5000;
    int fd_;
    pid_t receiver_;
    bool gone_ = false;
    int status_ = 0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs one transfer to a receiver of lrzsz on a fresh pseudo-terminal; true
// when every step got the answer a receiver must give and the receiver ended
// well.
template <class Steps>
bool TransferTo(const std::vector<std::string>& receiver, Steps steps) {
    peers::PtyPair pty;
    pid_t pid = peers::StartOnTty(pty.slavePath(), receiver);
    BlockSender sender(pty.master(), pid);
    bool ok = steps(sender, pty.master());
    if (!ok && !sender.ReceiverGone()) kill(pid, SIGKILL);
    if (!sender.ReceiverGone()) {
        int status = 0;
        waitpid(pid, &status, 0);
        return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return sender.ReceiverEndedWell();
}

std::string SampleContent(size_t n) {
    std::string content;
    for (size_t i = 0; i < n; ++i) content.push_back(static_cast<char>((i * 7 + i / 256) % 256));
    return content;
}

// One YMODEM batch of one file to rb, then the empty header that ends it.
TEST_F(Blocks, YmodemReceiverTakesTheFile) {
    test::TempDir dir;
    const std::string content = SampleContent(1300);
    bool sent = false;
    for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
        std::filesystem::remove(dir.file("data.bin"));
        sent = TransferTo({"rb", "-q", "-t", "20"}, [&](BlockSender& tx, int fd) {
            std::string header = std::string("data.bin") + '\0' + std::to_string(content.size());
            header.push_back('\0');
            int32_t number = 255;
            if (!tx.SendBlock(header, number, true)) return false;
            if (!tx.SendBlock(content.substr(0, 1024), number, true)) return false;
            if (!tx.SendBlock(content.substr(1024), number, false)) return false;
            // EOT: the receiver refuses the first one and takes the second.
            if (!tx.SendUntilAcked("\x04", false)) return false;
            number = 255;
            std::string last(128, '\0');
            BuildYmodemBlock(last, number, 1);
            if (tx.Await("C", 5000) != 'C') return false;
            // The empty header ends the batch; the receiver leaves without a word.
            return peers::WriteAllFd(fd, last + ProcFetch(MessageBody));
        });
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(ReadFile(dir.file("data.bin")), content);
}

// XMODEM to rx: blocks numbered from 1 (the framing makes block 1 a 1K
// block, and any block over 128 bytes too), then EOT.
TEST_F(Blocks, XmodemReceiverTakesTheFile) {
    test::TempDir dir;
    const std::string content = SampleContent(1300);
    bool sent = false;
    for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
        std::filesystem::remove(dir.file("data.bin"));
        sent =
            TransferTo({"rx", "-q", "-c", "-b", "-t", "20", "data.bin"}, [&](BlockSender& tx, int) {
                int32_t number = 0;
                return tx.SendBlock(content.substr(0, 1024), number, true) &&
                       tx.SendBlock(content.substr(1024), number, false) &&
                       tx.SendUntilAcked("\x04", false);
            });
    }
    ASSERT_TRUE(sent);
    // XMODEM carries no length: the padding of the last block may stay.
    std::string got = ReadFile(dir.file("data.bin"));
    ASSERT_GE(got.size(), content.size());
    EXPECT_EQ(got.substr(0, content.size()), content);
    EXPECT_EQ(got.find_first_not_of('\x1A', content.size()), std::string::npos);
}

TEST_F(Blocks, LinkErrorTextNamesReasonAndAdvice) {
    struct Case {
        int32_t flag, code;
        const char* text;
    } cases[] = {
        {1, -1, "msg# 25 msg# 5: msg# 80"},   {0, -9, "msg# 300 msg# 5: msg# 88"},
        {0, -13, "msg# 300 msg# 5: msg# 89"}, {0, -10, "msg# 300 msg# 5:  10"},
        {0, 0, "msg# 300 msg# 5:  0"},        {1, 5, "msg# 25 msg# 5: -5"},
    };
    for (const auto& c : cases) EXPECT_EQ(ComErrorText(c.flag, c.code), c.text) << c.code;
    ShowComError(0, -13, 99);
    EXPECT_EQ(RecentLinkLog().back(), "msg# 300 msg# 5: msg# 89");
}

}  // namespace
