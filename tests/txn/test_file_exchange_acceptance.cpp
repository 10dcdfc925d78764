// Sales on an engine that "I1" started with the file exchange ("-S"): the
// outside communications program of the peers takes each request file and
// answers in the answer file. Only the approval letter approves; whatever
// else the program leaves there (bytes of no answer, format strings, a line
// of a megabyte) refuses the sale, is logged, and the next sale is served.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_exchange_peer.h"
#include "support/started_engine.h"

namespace {

namespace fs = std::filesystem;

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
        test::StartFileHostPeer(peerClock_, mode, request_, answer_);
    }
    std::string Log() const { return test::ReadFile(File("NORVALEX.DBG")); }

    test::PeerClock peerClock_{1046858709};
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
