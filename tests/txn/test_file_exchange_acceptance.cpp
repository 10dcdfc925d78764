// Sales on an engine that "I1" started with the file exchange ("-S"): the
// outside communications program of the peers takes each request file and
// answers in the answer file. Only the approval letter approves; whatever
// else the program leaves there (bytes of no answer, format strings, a line
// of a megabyte) refuses the sale, is logged, and the next sale is served.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "support/started_engine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The engine's first sleep in the exchange waits for the outside program to
// finish, so that its answer is there before the engine looks, and the
// exchange's time limits pass without real waiting.
class PeerClock : public platform::ManualClock {
  public:
    using platform::ManualClock::ManualClock;
    void Await(pid_t pid) { pid_ = pid; }
    void SleepMs(int64_t ms) override {
        Reap();
        platform::ManualClock::SleepMs(ms);
    }
    void Reap() {
        if (pid_ <= 0) return;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

  private:
    pid_t pid_ = 0;
};

class FileExchangeSales : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&peerClock_);
        fs::create_directory(dir.file("exchange"));
        ASSERT_EQ(Start("-XF -S001 " + dir.file("exchange")).result, 0)
            << nvx::ProcFetch(nvx::FileErrorText);
        request_ = dir.file("exchange/NORVA001.REQ");
        answer_ = dir.file("exchange/NORVA001.ANS");
    }
    void TearDown() override {
        peerClock_.Reap();
        platform::SetClock(&clock);
        StartedEngine::TearDown();
    }
    void StartPeer(const std::string& mode) {
        std::vector<std::string> args{NVX_PEER_FILE_HOST, mode, request_, answer_};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        peerClock_.Await(pid);
    }
    std::string Log() const { return test::ReadFile(File("NORVALEX.DBG")); }

    PeerClock peerClock_{1046858709};
    std::string request_, answer_;
};

TEST_F(FileExchangeSales, OnlyTheApprovalLetterApprovesASale) {
    const struct {
        const char* peer;
        bool approved;
        bool loggedAsNoAnswer;
    } cases[] = {
        {"approved", true, false},
        {"declined", false, false},
        {"garbage:random", false, true},
        {"garbage:nul", false, true},
        {"garbage:long", false, true},
        {"garbage:high", false, true},
        {"garbage:format", false, true},
        {"line:APPROVED", false, true},
        // After all of them the program's approval still approves.
        {"approved", true, false},
    };
    ASSERT_EQ(nvx::ProcFetch(nvx::RequestFile), request_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer);
        const size_t logBefore = Log().size();
        StartPeer(c.peer);
        const std::string answer = Request(R"("C1","4111111111111111","1230","12.50")");
        peerClock_.Reap();
        EXPECT_EQ(answer.substr(0, 1), c.approved ? "Y" : "N") << answer;
        const std::string log = Log().substr(logBefore);
        EXPECT_EQ(
            log.find("File exchange: answer not understood, not approved") != std::string::npos,
            c.loggedAsNoAnswer)
            << log.substr(0, 2000);
        EXPECT_FALSE(fs::exists(request_));
        EXPECT_FALSE(fs::exists(answer_));
    }
}

}  // namespace
