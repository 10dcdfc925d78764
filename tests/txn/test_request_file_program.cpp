// Program "m": which program steps it chains for each kind of work, how it
// idles and when it ends the host connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/dates.h"
#include "core/tagged_fields.h"
#include "support/file_contents.h"
#include "txn/request_file_program.h"
#include "txn/saved_requests.h"
#include "txn_test_support.h"

namespace {

namespace fs = std::filesystem;
using nvx::ProcFetch;
using nvx::ProcFetchNum;
using nvx::ProcStore;
using nvx::ProcStoreNum;

constexpr const char* kRest = "X9";  // what followed "m" in the chain

class RequestFileProgramTest : public test::TxnTest {
  protected:
    void SetUp() override {
        TxnTest::SetUp();
        fs::create_directory(dir.file("req"));
        ProcStore(dir.file("req") + "/", nvx::RequestDir);
        ProcStore(nvx::TodayDate(), nvx::CurrentDate);
        // The request entry's presets for a request of the calling program.
        ProcStoreNum(2, nvx::RequestSource);
        ProcStoreNum(-1, nvx::FileInterfaceMode);
        ProcStoreNum(66, nvx::ConsoleLetter);
        ProcStoreNum(54, nvx::FirstTimeout);
        ProcStoreNum(99, nvx::HighestRequestNumber);
        ProcStoreNum(1, nvx::HostCloseMode);
    }
    // One run with the option letter; returns the chain it leaves.
    std::string Run(char option) {
        ProcStoreNum(static_cast<unsigned char>(option), nvx::ProgramOption);
        ProcStore(kRest, nvx::PGMS);
        nvx::RequestFileProgram();
        return ProcFetch(nvx::PGMS);
    }
    void AdvanceTicks(int64_t ticks) { clock.Advance(platform::TicksToMs(ticks) + 1); }
};

TEST_F(RequestFileProgramTest, IdleRunsEndTheRequestAndHangUpOnceAfterTheIdleLimit) {
    // Idle limit: slot 260 plus the allowance of slot 412 without a console
    // menu.
    ProcStoreNum(10, nvx::IdleAllowance);
    EXPECT_EQ(Run(' '), std::string("u ") + kRest);
    AdvanceTicks(60);
    EXPECT_EQ(Run(' '), std::string("u ") + kRest);  // 60 ticks: still within 64
    AdvanceTicks(10);
    EXPECT_EQ(Run(' '), std::string("CEu ") + kRest);
    // The hang-up chain is issued once; the next idle run only ends.
    AdvanceTicks(500);
    EXPECT_EQ(Run(' '), std::string("u ") + kRest);
    EXPECT_EQ(ProcFetchNum(nvx::QueuedRequestCount), 0);
}

TEST_F(RequestFileProgramTest, IdleLimitByProcessor) {
    struct Case {
        char processor;
        const char* first;
        int64_t ticks;
        const char* second;
    };
    const Case cases[] = {
        {'4', "u ", 300, "u "},                            // 330 ticks for processor 4
        {'4', "u ", 331, "CEu "}, {'M', "CEu ", 0, "u "},  // 19 ticks is below 20: hang up at once
        {'m', "CEu ", 0, "u "},   {'Q', "u ", 54, "u "},   // slot 260 (54) for the others
        {'Q', "u ", 55, "CEu "},
    };
    for (const Case& c : cases) {
        nvx::ResetEngineForTests();
        SetUp();
        ProcStoreNum(static_cast<unsigned char>(c.processor), nvx::InstallCode1);
        ProcStoreNum(72, nvx::IdleAllowance);
        ProcStoreNum(-1, nvx::ConsoleMenuFlag);  // no allowance added
        EXPECT_EQ(Run(' '), c.first + std::string(kRest)) << c.processor;
        AdvanceTicks(c.ticks);
        // The first run left the timer running: this run does not restart it.
        EXPECT_EQ(Run(' '), c.second + std::string(kRest)) << c.processor << " after " << c.ticks;
    }
}

TEST_F(RequestFileProgramTest, RequestFileTakenHandsItToTheReportProgram) {
    struct Case {
        int32_t hourlyFlag;
        int32_t fileMode;
        const char* chain;
        const char* result;
        bool oldAnswerKept;
    };
    const Case cases[] = {
        {0, -1, "2Om ", "NORVA007.SW2", false},
        {3, -1, "2Om ", "NORVA007.ANS", true},  // slot 285 = 3 keeps the answer name
    };
    for (const Case& c : cases) {
        const std::string request = dir.file("req/NORVA007.REQ");
        const std::string answer = dir.file("req/NORVA007.ANS");
        test::WriteFile(request, "\"C1\",\"4111111111111111\"\r\n");
        test::WriteFile(answer, "\"Yold\"\r\n");
        ProcStoreNum(c.hourlyFlag, nvx::HourlyRequestFlag);
        ProcStoreNum(c.fileMode, nvx::FileInterfaceMode);
        ProcStore(request, nvx::RequestText);
        nvx::PutField("left over", 3);
        ProcStoreNum(0, nvx::RunMode);
        EXPECT_EQ(Run('A'), c.chain + std::string(kRest));
        EXPECT_EQ(ProcFetch(nvx::RequestText), "");
        EXPECT_EQ(nvx::GetField(3), "");
        EXPECT_EQ(ProcFetch(nvx::RunRequestFile), request);
        EXPECT_EQ(ProcFetch(nvx::RunAnswerFile), dir.file(std::string("req/") + c.result));
        EXPECT_EQ(ProcFetchNum(nvx::RunMode), 'D');
        EXPECT_EQ(fs::exists(answer), c.oldAnswerKept);
        // The request file itself is left for the serving program.
        EXPECT_TRUE(fs::exists(request));
    }
}

TEST_F(RequestFileProgramTest, FileServedDirectlyGoesToTheTransactionProgram) {
    ProcStoreNum(9, nvx::FileInterfaceMode);
    ProcStore("untouched", nvx::RequestText);
    EXPECT_EQ(Run('A'), std::string("1Bm ") + kRest);
    // In this mode the request slots stay as they are.
    EXPECT_EQ(ProcFetch(nvx::RequestText), "untouched");
    EXPECT_EQ(ProcFetch(nvx::RunRequestFile), ProcFetch(nvx::RunAnswerFile));
}

TEST_F(RequestFileProgramTest, RingWorkComesBeforeRequestFiles) {
    // A request handed back finished: program A answers it.
    ProcStore("C1", nvx::RequestText);
    nvx::PutField("4111111111111111", 0);
    std::string tag = "1RING";
    int32_t mode = 10;  // queued as finished
    nvx::SaveRequestContext(tag, mode);
    ProcStoreNum(2, nvx::QueuedRequestCount);
    EXPECT_EQ(Run(' '), std::string("AATAm ") + kRest);
    EXPECT_EQ(ProcFetchNum(nvx::QueuedRequestCount), 1);
    EXPECT_EQ(ProcFetch(nvx::RequestText), "C1");
    // An empty ring clears the count and the engine idles.
    EXPECT_EQ(Run(' '), std::string("u ") + kRest);
    EXPECT_EQ(ProcFetchNum(nvx::QueuedRequestCount), 0);
}

TEST_F(RequestFileProgramTest, RingCountedButNothingDueAndOneLateToSendAgain) {
    ProcStoreNum(100, nvx::HostTimeout);
    ProcStore("C1", nvx::RequestText);
    std::string tag = "1SENT";
    int32_t mode = 9;  // queued as sent once
    nvx::SaveRequestContext(tag, mode);
    ProcStoreNum(1, nvx::QueuedRequestCount);
    EXPECT_EQ(Run(' '), std::string("ARTAm ") + kRest);
    EXPECT_EQ(ProcFetchNum(nvx::QueuedRequestCount), 1);
    // More than twice the host time-out later it goes out again.
    AdvanceTicks(201);
    EXPECT_EQ(Run(' '), std::string("ATTAm ") + kRest);
    EXPECT_EQ(ProcFetchNum(nvx::QueuedRequestCount), 1);
}

TEST_F(RequestFileProgramTest, PortListFlagSendsProgramCFirst) {
    ProcStoreNum(-1, nvx::PortListFlag);
    EXPECT_EQ(Run(' '), std::string("CPmP") + kRest);
    // With requests in the ring the ring goes first.
    ProcStore("C1", nvx::RequestText);
    std::string tag = "1SENT";
    int32_t mode = 9;
    nvx::SaveRequestContext(tag, mode);
    ProcStoreNum(1, nvx::QueuedRequestCount);
    EXPECT_EQ(Run(' '), std::string("ARTAm ") + kRest);
}

TEST_F(RequestFileProgramTest, AfterAHangUp) {
    struct Case {
        int32_t source;
        int32_t closeMode;
        int32_t consoleMenu;
        const char* chain;
    };
    const Case cases[] = {
        {2, 1, 0, "u "},
        {2, 0, 0, "U "},
        {4, 1, 0, "U "},  // the hourly request does not end the loop itself
        {2, 1, -1, "R "},
    };
    for (const Case& c : cases) {
        ProcStoreNum(c.source, nvx::RequestSource);
        ProcStoreNum(c.closeMode, nvx::HostCloseMode);
        ProcStoreNum(c.consoleMenu, nvx::ConsoleMenuFlag);
        EXPECT_EQ(Run('C'), c.chain + std::string(kRest))
            << c.source << c.closeMode << c.consoleMenu;
    }
}

TEST_F(RequestFileProgramTest, DebugSwitchesAreQuietWhileIdleAndBackWhenWorkIsHandedOn) {
    ProcStoreNum(3, nvx::DebugMode);
    EXPECT_EQ(Run(' '), std::string("u ") + kRest);
    EXPECT_EQ(ProcFetchNum(nvx::DebugMode), 0);
    ProcStore(dir.file("req/NORVA001.REQ"), nvx::RequestText);
    EXPECT_EQ(Run('A'), std::string("2Om ") + kRest);
    EXPECT_EQ(ProcFetchNum(nvx::DebugMode), 3);
}

}  // namespace
