#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>

#include "comms/comms.h"
#include "comms/link_log.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/pty_pair.h"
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

// Starts a receiving program of lrzsz on the pseudo-terminal.
pid_t StartReceiver(const std::string& tty, const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(tty.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0) _exit(126);
        dup2(fd, 0);
        dup2(fd, 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Sends a block with its check and waits for the receiver's answer. The
// receiver empties its input right after asking for a block, so a block can
// be lost on the line; it then asks again ("C" or NAK) and gets the block
// again, as a sender on a noisy line would do.
char SendBlock(int fd, std::string data, int32_t& number, int32_t mode) {
    BuildYmodemBlock(data, number, mode);
    std::string block = data + ProcFetch(MessageBody);
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The receiver empties its input just after it asks; that moment
        // cannot be seen from here, so the block follows a little later.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (!peers::ReadSome(fd, 0).empty()) {
        }  // requests already on the line are answered by this block
        peers::WriteAllFd(fd, block);
        std::string r = peers::ReadSome(fd, 3000, 1);
        if (!r.empty() && (r[0] == '\x06' || r[0] == '\x18')) return r[0];
    }
    return 0;
}

// Ends the file: EOT until the receiver acknowledges it (it refuses the
// first one, and may lose one as it loses blocks).
bool SendEot(int fd) {
    for (int attempt = 0; attempt < 6; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (!peers::ReadSome(fd, 0).empty()) {
        }
        peers::WriteAllFd(fd, "\x04");
        std::string r = peers::ReadSome(fd, 3000, 1);
        if (r == "\x06") return true;
    }
    return false;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// One YMODEM batch of one file to lrzsz's rb over a pseudo-terminal; false
// when any step does not get the answer a receiver must give.
bool SendFileToRb(const test::TempDir& dir, const std::string& content) {
    peers::PtyPair pty;
    pid_t pid = StartReceiver(pty.slavePath(), {"rb", "-q", "-t", "20"});
    auto finish = [&](bool ok) {
        if (!ok) kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
               ReadFile(dir.file("data.txt")) == content;
    };
    if (peers::ReadUntil(pty.master(), "C", 5000).find('C') == std::string::npos) return finish(false);
    std::string header = std::string("data.txt") + '\0' + std::to_string(content.size());
    header.push_back('\0');
    int32_t number = 255;
    if (SendBlock(pty.master(), header, number, 1) != '\x06') return finish(false);
    if (peers::ReadUntil(pty.master(), "C", 5000).find('C') == std::string::npos) return finish(false);
    if (SendBlock(pty.master(), content.substr(0, 1024), number, 1) != '\x06') return finish(false);
    if (SendBlock(pty.master(), content.substr(1024), number, 1) != '\x06') return finish(false);
    if (!SendEot(pty.master())) return finish(false);
    if (peers::ReadUntil(pty.master(), "C", 5000).find('C') == std::string::npos) return finish(false);
    // The empty header ends the batch; the receiver leaves without a word.
    number = 255;
    std::string last(128, '\0');
    BuildYmodemBlock(last, number, 1);
    peers::WriteAllFd(pty.master(), last + ProcFetch(MessageBody));
    return finish(true);
}

TEST_F(Blocks, YmodemReceiverTakesTheFile) {
    test::TempDir dir;
    std::string content;
    for (int i = 0; i < 1300; ++i) content.push_back(static_cast<char>('A' + i % 26));
    // rb drops its input right after it asks for a block, so on a loaded
    // machine a block can be lost before it is read; a whole new batch is the
    // sender's remedy, as on a noisy line.
    bool sent = false;
    for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
        std::filesystem::remove(dir.file("data.txt"));
        sent = SendFileToRb(dir, content);
    }
    EXPECT_TRUE(sent);
}

TEST_F(Blocks, LinkErrorTextNamesReasonAndAdvice) {
    struct Case { int32_t flag, code; const char* text; } cases[] = {
        {1, -1, "msg# 25 msg# 5: msg# 80"},
        {0, -9, "msg# 300 msg# 5: msg# 88"},
        {0, -13, "msg# 300 msg# 5: msg# 89"},
        {0, -10, "msg# 300 msg# 5:  10"},
        {0, 0, "msg# 300 msg# 5:  0"},
        {1, 5, "msg# 25 msg# 5: -5"},
    };
    for (const auto& c : cases) EXPECT_EQ(ComErrorText(c.flag, c.code), c.text) << c.code;
    ShowComError(0, -13, 99);
    EXPECT_EQ(RecentLinkLog().back(), "msg# 300 msg# 5: msg# 89");
}

}  // namespace
