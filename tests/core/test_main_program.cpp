/*
 * Runs MainProgram with fake programs in place of the real ones and checks which steps of the
 * queue in PGMS it carries out. A step is a program letter and an option character; the loop takes
 * it off the queue, stores both in slots and calls the routine registered for the letter. The
 * fakes record what they saw in gRuns and end the request when the queue is empty. ProgramPhase
 * selects between initialisation at 0, which loads the queue, and running at 1, so a test passes
 * through the first before the second.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.h"
#include "core/engine_reset.h"
#include "core/main_program.h"
#include "core/program_entries.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "log_file.h"

namespace {

using nvx::LoopProgram;
using nvx::ProcFetch;
using nvx::ProcStore;

// What the fake programs saw: letter, option code and the queue left.
std::vector<std::string> gRuns;

// The letter and option slots read back as decimal character codes: the queue "2O" is seen as
// "R:50/79/", with 50 for "2", 79 for "O" and nothing left in the queue.
std::string Seen(const char* who) {
    return std::string(who) + ":" + ProcFetch(nvx::ProgramChar) + "/" + ProcFetch(nvx::ProgramOption) +
           "/" + ProcFetch(nvx::PGMS);
}

// Each fake program ends the request unless the queue goes on.
void EndIfEmpty() {
    // The end step has to be put in, because an empty queue runs the transaction program and the
    // loop would go on.
    if (ProcFetch(nvx::PGMS).empty()) ProcStore("u", nvx::PGMS);
}
void FakeTransaction(int32_t& runState) {
    gRuns.push_back(Seen("T") + "/rs" + std::to_string(runState));
    EndIfEmpty();
}
void FakeReport() {
    gRuns.push_back(Seen("R"));
    EndIfEmpty();
}
void FakeSendHost() {
    gRuns.push_back(Seen("C"));
    EndIfEmpty();
}
void FakeRequestFile() {
    gRuns.push_back(Seen("m"));
    EndIfEmpty();
}
void FakeAutoSettle() { gRuns.push_back("autosettle"); }
// Puts its own step back at each run, so the queue never becomes empty and no end step is reached.
void LoopingReport() { ProcStore("2 ", nvx::PGMS); }

class MainProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        nvx::ResetEngineForTests();
        gRuns.clear();
        // Registering returns the routine that was there before, which is kept so that TearDown
        // can put it back.
        oldTxn_ = nvx::RegisterTransactionProgram(FakeTransaction);
        Program(LoopProgram::Report, FakeReport);
        Program(LoopProgram::SendHost, FakeSendHost);
        Program(LoopProgram::RequestFile, FakeRequestFile);
        Program(LoopProgram::AutoSettle, FakeAutoSettle);
        // Today is the current date: no automatic settlement unless a test asks.
        ProcStore(nvx::TodayDate(), nvx::CurrentDate);
        nvx::ProcStoreNum(1, nvx::ProgramPhase);
    }
    void TearDown() override {
        nvx::RegisterTransactionProgram(oldTxn_);
        // Undone from last to first, because a test may register the same program twice. If Report
        // went from the original to FakeReport and then to LoopingReport, the forward order would
        // leave FakeReport in place.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            nvx::RegisterLoopProgram(it->first, it->second);
    }
    void Program(LoopProgram which, nvx::ProgramRoutine fn) {
        saved_.push_back({which, nvx::RegisterLoopProgram(which, fn)});
    }
    // Runs the loop with the queue as the previous request left it.
    void RunWithQueue(const std::string& queue) {
        // The queue of the main module comes from PGMS at initialisation.
        nvx::ProcStoreNum(0, nvx::ProgramPhase);
        // Without a reader, initialisation cannot load settings that would replace the queue
        // stored on the next line. The old reader returns before the queue is run.
        nvx::SetupReader old = nvx::RegisterSetupReader(nullptr);
        ProcStore(queue, nvx::PGMS);
        nvx::MainProgram();
        nvx::RegisterSetupReader(old);
        nvx::ProcStoreNum(1, nvx::ProgramPhase);
        nvx::MainProgram();
    }
    nvx::TransactionRoutine oldTxn_ = nullptr;
    std::vector<std::pair<LoopProgram, nvx::ProgramRoutine>> saved_;
};

TEST_F(MainProgramTest, RunsQueuesOfSteps) {
    // In "CE1E" the first step is C with option E, and "1E" is still queued when it runs. P and U
    // discard what follows them, so the "2 " after P never runs. A letter with no option character
    // gets option 0, not a blank, which would be 32.
    struct Case {
        const char* name;
        std::string queue;
        std::vector<std::string> runs;
    } cases[] = {
        {"empty queue runs the transaction program", "", {"T:49/32//rs0"}},
        {"report with option O", "2O", {"R:50/79/"}},
        {"program C then transaction program", "CE1E", {"C:67/69/1E", "T:49/69//rs0"}},
        {"one character runs with option 0", "2", {"R:50/0/"}},
        {"unknown letter runs nothing", "Z 2 ", {"R:50/32/"}},
        {"end step alone", "u ", {}},
        {"P replaces the queue with CEu", "P 2 ", {"C:67/69/u "}},
        {"U replaces the queue with CEu", "U", {"C:67/69/u "}},
        {"return step then the queue goes on", "R 2 ", {"R:50/32/"}},
        {"request file program", "m ", {"m:109/32/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gRuns.clear();
        RunWithQueue(c.queue);
        EXPECT_EQ(gRuns, c.runs);
    }
}

// A program that is not built refuses a request that has no answer yet; a
// request that already has its answer keeps it.
TEST_F(MainProgramTest, ProgramNotBuiltRefusesAndEndsTheRequest) {
    // The queue is "S 2 ", yet the report step must not run in any of the cases: the missing
    // program ends the request, whether or not it already had an answer.
    const struct {
        const char* flag;
        const char* text;
        const char* answer;
    } cases[] = {
        {"", "", "NSettlementProgram is not built"},
        {"N", "CARD EXPIRED", "NCARD EXPIRED"},
        {"Y", "AP123456", "YAP123456"},
    };
    test::TempDir dir;
    test::LogToFile(dir);
    Program(LoopProgram::Settlement, nullptr);
    // The log grows over the three rounds. Each search starts just past the previous hit, so an
    // old entry cannot pass for the new one.
    size_t logged = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ProcStore(c.flag, nvx::AnswerFlag);
        ProcStore(c.text, nvx::AnswerText);
        RunWithQueue("S 2 ");
        EXPECT_TRUE(gRuns.empty());
        EXPECT_EQ(ProcFetch(nvx::AnswerFlag) + ProcFetch(nvx::AnswerText), c.answer);
        // Every time, the log names what is missing.
        const size_t at = test::ReadLog(dir).find("SettlementProgram is not built", logged);
        EXPECT_NE(at, std::string::npos);
        logged = at + 1;
    }
}

TEST_F(MainProgramTest, QueueThatNeverEndsIsStopped) {
    test::TempDir dir;
    test::LogToFile(dir);
    Program(LoopProgram::Report, LoopingReport);
    // An answer of Y is stored beforehand to show that the stop overrides it, unlike a program
    // that is not built, which keeps an answer already given.
    ProcStore("Y", nvx::AnswerFlag);
    RunWithQueue("2 ");
    EXPECT_EQ(ProcFetch(nvx::AnswerFlag), "N");
    EXPECT_EQ(ProcFetch(nvx::AnswerText), nvx::kQueueNeverEndedText);
    std::string log = test::ReadLog(dir);
    EXPECT_NE(log.find("Program queue did not end after 1000 steps"), std::string::npos);
    EXPECT_NE(log.find("RESPONSE:NProgram queue did not end 0 0"), std::string::npos);
    // The next request starts afresh.
    Program(LoopProgram::Report, FakeReport);
    gRuns.clear();
    // The phase is still 1 from RunWithQueue, so this call runs a request directly. The queue was
    // left empty, which is why the transaction program is the one to run.
    nvx::MainProgram();
    EXPECT_EQ(gRuns, (std::vector<std::string>{"T:49/32//rs0"}));
}

TEST_F(MainProgramTest, EndStepLogsResponseAndReceipt) {
    test::TempDir dir;
    test::LogToFile(dir);
    ProcStore("Y", nvx::AnswerFlag);
    ProcStore("APPROVED 123", nvx::AnswerText);
    ProcStore("receipt text", nvx::ReceiptText);
    ProcStore("TITLE", nvx::LogTitle);
    RunWithQueue("u ");
    std::string log = test::ReadLog(dir);
    EXPECT_NE(log.find("PGMS$u  9999TITLE"), std::string::npos) << log;
    size_t r = log.find("RESPONSE:YAPPROVED 123 0 0\r\n");
    ASSERT_NE(r, std::string::npos) << log;
    // Searching from the response onwards also checks the order: the receipt must be logged after
    // it.
    EXPECT_NE(log.find("Receipt:receipt text\r\n", r), std::string::npos) << log;
}

TEST_F(MainProgramTest, AutoSettleRunsWhenTheDateChanged) {
    // A stored date other than today makes the settlement due, and it must run before the queued
    // report step.
    ProcStore("01-01-1990", nvx::CurrentDate);
    RunWithQueue("2 ");
    ASSERT_FALSE(gRuns.empty());
    EXPECT_EQ(gRuns.front(), "autosettle");
    EXPECT_EQ(gRuns.back(), "R:50/32/");
}

TEST_F(MainProgramTest, CardServerFlagsFollowProgramsAAndS) {
    Program(LoopProgram::HostAuthorize, [] {
        gRuns.push_back(nvx::CardServerAuth() ? "auth" : "no auth");
        EndIfEmpty();
    });
    Program(LoopProgram::Settlement, [] {
        // Both conditions count: on reaching S the settle flag must be on and the authorisation
        // flag, set during A, off again.
        gRuns.push_back(nvx::CardServerSettle() && !nvx::CardServerAuth() ? "settle" : "no settle");
        EndIfEmpty();
    });
    nvx::ProcStoreNum('t', nvx::ProcessorCode);
    RunWithQueue("A S ");
    EXPECT_EQ(gRuns, (std::vector<std::string>{"auth", "settle"}));
    EXPECT_FALSE(nvx::CardServerAuth());
    gRuns.clear();
    // With this processor code the same step A leaves the flag off, so the flags depend on the
    // processor as well as on the program letter.
    nvx::ProcStoreNum('Q', nvx::ProcessorCode);
    RunWithQueue("A ");
    EXPECT_EQ(gRuns, (std::vector<std::string>{"no auth"}));
}

TEST_F(MainProgramTest, ReturnStepResetsTheRunStateAndControlSlots) {
    // The slots start at 5 so that the reset to 0 can be seen. The console mode after the return
    // step depends on the request source: -1 for source 0, and 0 for source 2.
    nvx::ProcStoreNum(5, nvx::ConsoleSuppressed);
    nvx::ProcStoreNum(5, nvx::FinishRequestFlag);
    nvx::ProcStoreNum(0, nvx::RequestSource);
    RunWithQueue("R 2 ");
    EXPECT_EQ(ProcFetch(nvx::ConsoleSuppressed), "0");
    EXPECT_EQ(ProcFetch(nvx::FinishRequestFlag), "0");
    EXPECT_EQ(ProcFetch(nvx::ConsoleMode), "-1");
    nvx::ProcStoreNum(2, nvx::RequestSource);
    RunWithQueue("R 2 ");
    EXPECT_EQ(ProcFetch(nvx::ConsoleMode), "0");
}

TEST_F(MainProgramTest, InitialisationBranchNamesFilesAndLoadsTheQueue) {
    nvx::ProcStoreNum(0, nvx::ProgramPhase);
    // Stands in for reading the settings: it is handed an empty file name and loads the queue. The
    // step "X " must then wait in the queue until the pass with phase 1.
    nvx::SetupReader old = nvx::RegisterSetupReader([](std::string& file) {
        EXPECT_EQ(file, "");
        nvx::ProcStore("X ", nvx::PGMS);
    });
    nvx::MainProgram();
    nvx::RegisterSetupReader(old);
    EXPECT_TRUE(nvx::SettingsWereRead());
    EXPECT_EQ(ProcFetch(nvx::FilePrefix), "NORVALEX");
    EXPECT_EQ(ProcFetch(nvx::ProgramName), "NORVALEX");
    EXPECT_FALSE(ProcFetch(nvx::ProgramDir).empty());
    Program(LoopProgram::FileTransfer, [] {
        gRuns.push_back(Seen("X"));
        EndIfEmpty();
    });
    nvx::ProcStoreNum(1, nvx::ProgramPhase);
    nvx::MainProgram();
    EXPECT_EQ(gRuns, (std::vector<std::string>{"X:88/32/"}));
}

TEST_F(MainProgramTest, InitialisationWithoutSettingsReaderIsReported) {
    nvx::ProcStoreNum(0, nvx::ProgramPhase);
    nvx::SetupReader old = nvx::RegisterSetupReader(nullptr);
    nvx::MainProgram();
    nvx::RegisterSetupReader(old);
    // A missing reader does not stop initialisation; it shows only in this answer. RunWithQueue
    // relies on that for its first pass.
    EXPECT_FALSE(nvx::SettingsWereRead());
}

}  // namespace
