// File-driven runs the way the console chains them, on a working directory
// that "I1" started in demonstration mode (the training generator answers):
// the console's run mode is a menu of the operation menu, the keys come from
// the key file, the letter chosen ("E") makes the run read the inbound batch
// file that the file list names, and every record is authorized, answered
// into its line, and the input file replaced by its copy. No request of the
// calling program starts such a run (each one presets the run mode "D" and
// the console off), so the test stands where the console's start stands:
// it presets the slots a console run has and runs the main loop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comms/comms.h"
#include "comms/session.h"
#include "console_run_support.h"
#include "core/codes_menu_tables.h"
#include "core/dispatcher.h"
#include "core/message_table.h"
#include "core/tagged_fields.h"
#include "line_item_merchant.h"
#include "peers/fast_clock.h"
#include "peers/iso_host.h"
#include "setup/setup.h"
#include "support/demo_host.h"
#include "support/file_contents.h"
#include "support/file_exchange_peer.h"
#include "support/key_file.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"
#include "txn/batch_search.h"
#include "txn/entry_helpers.h"
#include "txn/input_file.h"
#include "txn/op_data_file.h"
#include "txn/record_selection.h"
#include "txn/stored_record_run.h"
#include "txn/transaction_program.h"

namespace {

using namespace nvx;

const char* const kRunSales[] = {
    "\"C1\",\"4111111111111111\",\"1230\",\"10.00\"",
    "\"C1\",\"5454545454545454\",\"1130\",\"20.00\"",
    "\"C1\",\"4012888888881881\",\"1029\",\"30.00\"",
};

// The run is killed (SIGKILL, in a child process) at one step of one of
// its records; the next run, in this process, serves what is left. The
// batch then holds each sale once and the input answers each line.
struct RunKillPoint {
    int32_t step;
    int32_t occurrence;
};
RunKillPoint gRunKill{0, 0};
int32_t gRunKillSeen = 0;
void KillAtStep(int32_t step) {
    if (step == gRunKill.step && ++gRunKillSeen == gRunKill.occurrence) ::raise(SIGKILL);
}
// A further step, the host exchange's: the host's approval in hand, its
// record not yet written to the batch.
constexpr int32_t kHostApprovedStep = 100;
void KillAtStoreStep() { KillAtStep(kHostApprovedStep); }

class FileRunAcceptance : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        Prepare();
        // The console's menu of file runs joins the MENU table that start-up
        // built; the table is stored again whole, its cells as they read.
        std::vector<std::vector<std::string>> rows = test::MenuRows();
        menuLetter = static_cast<char>('0' + rows.size());
        rows.push_back({std::string(1, menuLetter) + " |FILES|", "E |INBOUND FILE|",
                        "L |LIMIT LIST|", "C |COMPLETIONS|", "B |BATCH LIST|", "O |REOPEN|", "H |HISTORY|", "X |INCREMENTS|"});
        for (const std::string& e : MoreFileRuns()) rows.back().push_back(e);
        rows.back().push_back("END| |");
        test::StoreMenuRows(rows);
        input = BatchDataPath(ProcFetch(InboundBatchFile));
    }
    void TearDown() override {
        SetFileRunStepHook(nullptr);
        StartedEngine::TearDown();
    }
    virtual void Prepare() { StartOrFail("-D"); }
    // Further entries of the menu of file runs.
    virtual std::vector<std::string> MoreFileRuns() const { return {}; }
    static int Collect(const char* text) {
        Statuses().push_back(text);
        return 0;
    }
    static std::vector<std::string>& Statuses() {
        static std::vector<std::string> s;
        return s;
    }
    bool Shown(const std::string& text) {
        for (const std::string& s : Statuses())
            if (s.find(text) != std::string::npos) return true;
        return false;
    }
    // A console run: no request, the console on, the run mode of the file
    // menu, the keys played back; the main loop runs until it ends.
    void RunConsole(const std::string& keys, int32_t console = -1) {
        Statuses().clear();
        test::RunConsoleLoop(keys, dir.file("keys"), menuLetter, console, &Collect);
    }
    // The run in a child process killed at one step of one of its records.
    void RunKilledAt(const RunKillPoint& at, const std::string& keys = "E", int32_t console = -1) {
        test::RunKilledInChild([&] {
            gRunKill = at;
            gRunKillSeen = 0;
            SetFileRunStepHook(&KillAtStep);
            SetStoreStepHook(&KillAtStoreStep);
            RunConsole(keys, console);
        });
    }
    void WriteInput(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) text += l + "\r\n";
        test::WriteFile(input, text);
    }
    std::vector<std::string> InputLines() { return test::TextLines(test::ReadFile(input)); }
    // The sale records of every open batch of the demonstration.
    std::vector<BatchValues> BatchSales() {
        std::vector<BatchValues> sales;
        const std::string letters = ProcFetch(MerchantLetters);
        for (char l : letters) {
            if (l == ' ') continue;
            BatchFileReader reader(ProcFetch(BatchBase) + l + ".000");
            BatchValues v;
            while (reader.Next(v, true))
                if (!v.empty() && v[0] == "C1") sales.push_back(v);
        }
        return sales;
    }
    static std::string Status(const std::string& line) {
        BatchValues v;
        if (!ParseBatchLine(line, v) || v.size() <= 25) return std::string();
        return v[25];
    }
    void WriteSettlementInput() { WriteInput({kRunSales[0], "\"ST\",\"\"", kRunSales[1]}); }
    // Runs the input to its end and then once more: every line is answered
    // "A", the settlement line stays the settlement's, the open batch holds
    // only the sale after it, and the further run changes none of that.
    void ExpectSettledOnceBeforeTheLaterSale() {
        RunConsole("E", 0);
        const std::vector<std::string> lines = InputLines();
        ASSERT_EQ(lines.size(), 3u) << test::ReadFile(input);
        for (const std::string& l : lines) EXPECT_EQ(Status(l), "A") << l;
        EXPECT_EQ(lines[1].rfind("\"ST\"", 0), 0u) << lines[1];
        for (int run = 0; run < 2; ++run) {
            if (run == 1) RunConsole("E", 0);
            EXPECT_EQ(InputLines(), lines);
            const std::vector<BatchValues> sales = BatchSales();
            ASSERT_EQ(sales.size(), 1u);
            EXPECT_EQ(sales[0][3], "20.00");
        }
    }
    std::string input;
    char menuLetter = '0';
};

std::vector<std::string> RunSales() { return {kRunSales[0], kRunSales[1], kRunSales[2]}; }

TEST_F(FileRunAcceptance, EveryRecordIsAuthorizedAnsweredAndTheCopyReplacesTheInput) {
    WriteInput(RunSales());
    RunConsole("E");
    const std::vector<std::string> lines = InputLines();
    ASSERT_EQ(lines.size(), 3u) << test::ReadFile(input);
    for (const std::string& l : lines) EXPECT_EQ(Status(l), "A") << l;
    EXPECT_EQ(BatchSales().size(), 3u);
    EXPECT_TRUE(test::CopiesLeftBeside(input).empty());
    // The answered lines keep no card number in clear, and the file is the
    // owner's only.
    const std::string text = test::ReadFile(input);
    for (const char* pan : {"4111111111111111", "5454545454545454", "4012888888881881"})
        EXPECT_EQ(text.find(pan), std::string::npos) << pan;
    struct stat st {};
    ASSERT_EQ(::stat(input.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second run finds nothing left to serve.
    RunConsole("E");
    EXPECT_EQ(BatchSales().size(), 3u);
    EXPECT_EQ(InputLines(), lines);
}

// A settlement record among the sales: the settlement program ends its work
// without handing an option back, and the record is still answered in its
// line ("A", not left marked as handed over), the run goes on to the sale
// after it, and a second run settles nothing again: the sale stored after
// the settlement stays in the open batch.
TEST_F(FileRunAcceptance, ASettlementRecordIsAnsweredAndTheRunGoesOn) {
    WriteSettlementInput();
    ExpectSettledOnceBeforeTheLaterSale();
}

// A run killed at any step of its settlement record: the next run settles
// nothing a second time. Killed after the settlement and before its answer,
// the record stands marked as handed over, and the settlement's own record
// in the month's file of the batch it closed tells the next run that it went
// through: the line is answered from it and the next sale goes on. Killed
// before, the settlement is made by the next run, once.
class KilledSettlementRun : public FileRunAcceptance,
                            public ::testing::WithParamInterface<RunKillPoint> {};

TEST_P(KilledSettlementRun, TheNextRunSettlesOnce) {
    WriteSettlementInput();
    ASSERT_NO_FATAL_FAILURE(RunKilledAt(GetParam(), "E", 0));
    ASSERT_NO_FATAL_FAILURE(ExpectSettledOnceBeforeTheLaterSale());
    // One settlement record, in the month's file of the batch it closed,
    // with the one sale it settled.
    int settlements = 0, settled = 0;
    const std::string letters = ProcFetch(MerchantLetters);
    for (char l : letters) {
        if (l == ' ') continue;
        // A month's file has no date line: every record counts.
        BatchFileReader month(ProcFetch(BatchBase) + l + "." + MonthFileExtension(0));
        BatchValues v;
        while (month.Next(v, true)) {
            settlements += v[0] == "ST";
            settled += v[0] == "C1";
        }
    }
    EXPECT_EQ(settlements, 1);
    EXPECT_EQ(settled, 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledSettlementRun,
                         ::testing::Values(RunKillPoint{FileRecordHandedOver, 2},
                                           RunKillPoint{FileRecordAnswerBack, 2},
                                           RunKillPoint{FileRecordAnswered, 2}));

// A long file is served record by record through the loop: a record the
// setup does not enable is answered "N" in its line and the run goes on,
// as far as the file goes, whatever its length.
TEST_F(FileRunAcceptance, ALongFileOfRefusedRecordsIsAnsweredToTheEnd) {
    std::vector<std::string> lines(1100, "\"ZZ\",\"1\"");
    lines.push_back(kRunSales[0]);
    WriteInput(lines);
    RunConsole("E");
    const std::vector<std::string> after = InputLines();
    ASSERT_EQ(after.size(), lines.size());
    for (size_t i = 0; i + 1 < after.size(); ++i) ASSERT_EQ(Status(after[i]), "N") << i << after[i];
    EXPECT_EQ(Status(after.back()), "A") << after.back();
    EXPECT_EQ(BatchSales().size(), 1u);
}

// A merchant whose setup asks for every entry to be confirmed (slot 272 at
// 1, a message in the MENU cell of the code): with the console on the
// clerk's Enter sends the record to the host and ESC keeps it from there;
// with the console off nobody confirms and no record is authorized. Every
// record is answered in its line either way.
struct ConfirmRunCase {
    const char* what;
    int32_t console;
    std::string keys;  // after the menu's "E"
    size_t stored;
    const char* status;
};

class ConfirmedFileRun : public FileRunAcceptance,
                         public ::testing::WithParamInterface<ConfirmRunCase> {};

TEST_P(ConfirmedFileRun, OnlyAConfirmedRecordReachesTheBatch) {
    const ConfirmRunCase& c = GetParam();
    int32_t row = 0, column = -1;
    ASSERT_GT(LookupTransactionCode(row, column, "C1"), 0);
    int32_t cell = -138;
    MenuText(cell, row, 0);
    ProcStoreNum(1, EntryConfirm);
    WriteInput(RunSales());
    RunConsole("E" + c.keys, c.console);
    const std::vector<std::string> lines = InputLines();
    ASSERT_EQ(lines.size(), 3u) << test::ReadFile(input);
    for (const std::string& l : lines) EXPECT_EQ(Status(l), c.status) << l;
    EXPECT_EQ(BatchSales().size(), c.stored);
    EXPECT_TRUE(Shown("Enter to confirm, ESC to cancel"));
}

INSTANTIATE_TEST_SUITE_P(Answers, ConfirmedFileRun,
                         ::testing::Values(ConfirmRunCase{"Enter", -1, "\r\r\r", 3, "A"},
                                           ConfirmRunCase{"ESC", -1, "\x1b\x1b\x1b", 0, "N"},
                                           ConfirmRunCase{"console_off", 0, "", 0, "N"}),
                         [](const ::testing::TestParamInfo<ConfirmRunCase>& i) {
                             return std::string(i.param.what);
                         });

// After each record the host answered, the answer dialogue shows the answer
// line and, with the console on, asks the clerk to accept it: "yes" takes
// the answer as it stands, "no" goes on to the receipt. A key file that runs
// out mid-way answers the rest as without the console, which asks nobody;
// every record is answered in its line and stored once either way.
struct AnswerRunCase {
    const char* what;
    int32_t console;
    std::string keys;  // after the menu's "E"
    int asked;
    const char* routes;  // the dialogue's route of each record
};

class AnswerDialogueRun : public FileRunAcceptance,
                          public ::testing::WithParamInterface<AnswerRunCase> {};

TEST_P(AnswerDialogueRun, ShowsEachAnswerAndAsksWhileTheConsoleCanAnswer) {
    const AnswerRunCase& c = GetParam();
    WriteInput(RunSales());
    ProcStoreNum(2, DebugMode);  // the engine's log, which names each route
    RunConsole("E" + c.keys, c.console);
    const std::vector<std::string> lines = InputLines();
    ASSERT_EQ(lines.size(), 3u) << test::ReadFile(input);
    for (const std::string& l : lines) EXPECT_EQ(Status(l), "A") << l;
    EXPECT_EQ(BatchSales().size(), 3u);
    int asked = 0, answered = 0;
    for (const std::string& s : Statuses()) {
        asked += s.rfind("Accept answer?(Y/N)", 0) == 0;
        answered += s.rfind(" APPROVED", 0) == 0;
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(answered, 3);
    std::string routes;
    const std::string log = LogsAndTraces();
    const std::string mark = "Input record answer route:";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
        routes += log.substr(at + mark.size(), 2) + ";";
    EXPECT_EQ(routes, c.routes);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerDialogueRun,
    ::testing::Values(AnswerRunCase{"clerk_yes_no_yes", -1, "YNY", 3, " 0; 8; 0;"},
                      AnswerRunCase{"keys_run_out", -1, "Y", 1, " 0; 8; 8;"},
                      AnswerRunCase{"console_off", 0, "", 0, " 8; 8; 8;"}),
    [](const ::testing::TestParamInfo<AnswerRunCase>& i) { return std::string(i.param.what); });

// A record that lacks an item of its form is entered on the console: the
// clerk's keys (the key file's) go through the field editor, each accepted
// item through the card-data capture and the item checks, and the record is
// then checked again and authorized. ESC cancels the record; without anyone
// to answer, or when the keys run out before the items are in, the record
// is refused as before. The run goes on to the next record in every case.
struct EntryRunCase {
    const char* what;
    int32_t console;
    std::string keys;  // after the menu's "E"
    const char* status;
    const char* amount;  // of the entered sale in the batch, "" when none
    const char* text;    // the answer text in the entered record's line
};

class ConsoleEntryRun : public FileRunAcceptance,
                        public ::testing::WithParamInterface<EntryRunCase> {};

TEST_P(ConsoleEntryRun, TheMissingItemIsEnteredFromTheConsoleKeys) {
    const EntryRunCase& c = GetParam();
    WriteInput({"\"C1\",\"4111111111111111\",\"123099\",\"\"", kRunSales[1]});
    ProcStoreNum(2, DebugMode);
    RunConsole("E" + c.keys, c.console);
    const std::vector<std::string> lines = InputLines();
    ASSERT_EQ(lines.size(), 2u) << test::ReadFile(input);
    EXPECT_EQ(Status(lines[0]), c.status) << lines[0];
    EXPECT_NE(lines[0].find(c.text), std::string::npos) << lines[0];
    EXPECT_EQ(Status(lines[1]), "A") << lines[1];
    const std::vector<BatchValues> sales = BatchSales();
    ASSERT_EQ(sales.size(), *c.amount ? 2u : 1u) << LogsAndTraces();
    if (*c.amount) {
        EXPECT_EQ(sales[0][3], c.amount);
        // The card-data capture keeps four characters of the expiry once the
        // account is accepted on the console.
        EXPECT_EQ(sales[0][2], "1230");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleEntryRun,
    ::testing::Values(EntryRunCase{"typed", -1, "\r\r25.00\r\r\r", "A", "25.00", "\"90000"},
                      EntryRunCase{"escape", -1, "\r\r\x1b", "N", "", "CANCELLED BY OPERATOR"},
                      EntryRunCase{"keys_run_out", -1, "\r\r25", "N", "", "INVALID REQUEST"},
                      EntryRunCase{"console_off", 0, "\r\r25.00\r\r\r", "N", "",
                                   "INVALID REQUEST"}),
    [](const ::testing::TestParamInfo<EntryRunCase>& i) { return std::string(i.param.what); });

// A record entered on the console to its end (the entry's ending 3) is a
// transaction of its own: it is sent and answered in its own line before
// anything else of the run, and the run goes on serving its file rather
// than picking records by what was typed.
TEST_F(FileRunAcceptance, ARecordEnteredToItsEndIsSentItself) {
    WriteInput({"\"C1\",\"4111111111111111\",\"123099\",\"\"", kRunSales[1]});
    ProcStoreNum(2, DebugMode);
    RunConsole("E\r\r25.00\r\r\r", -1);
    const std::string log = LogsAndTraces();
    const size_t ended = log.find("Console entry ended: 3");
    ASSERT_NE(ended, std::string::npos) << log;
    const size_t answered = log.find("Input record answered: 1 Y");
    ASSERT_NE(answered, std::string::npos) << log;
    EXPECT_LT(ended, answered) << log;
    const std::vector<std::string> lines = InputLines();
    ASSERT_EQ(lines.size(), 2u) << test::ReadFile(input);
    EXPECT_EQ(Status(lines[0]), "A") << lines[0];
    EXPECT_EQ(Status(lines[1]), "A") << lines[1];
    const std::vector<BatchValues> sales = BatchSales();
    ASSERT_EQ(sales.size(), 2u) << log;
    EXPECT_EQ(sales[0][3], "25.00");
}

// With the pre-dial set up, the entry of the record's last items leaves the
// program to open the host line first ("CS1S") and goes on from the item it
// stood on; the return is then authorized once, its line opened once. (A
// return refers to a sale of its card, so its card does not hold the
// pre-dial back; a sale's does, see ConsoleModeRun.)
TEST_F(FileRunAcceptance, PreDialLeavesTheEntryAndItGoesOn) {
    WriteInput({"\"C3\",\"4111111111111111\",\"123099\",\"\"", kRunSales[1]});
    ProcStoreNum(2, DebugMode);
    ProcStoreNum(-1, PreDialFlag);
    RunConsole("E\r\r25.00\r\r\r", -1);
    const std::vector<std::string> lines = InputLines();
    ASSERT_EQ(lines.size(), 2u) << test::ReadFile(input);
    EXPECT_EQ(Status(lines[0]), "A") << lines[0];
    EXPECT_EQ(Status(lines[1]), "A") << lines[1];
    std::vector<std::string> returns;
    for (const BatchValues& v : test::OpenBatchRecords(File("NORDEMOV.000")))
        if (v[0] == "C3") returns.push_back(v[3]);
    EXPECT_EQ(returns, std::vector<std::string>{"25.00"}) << LogsAndTraces();
    EXPECT_EQ(BatchSales().size(), 1u);
    const std::string log = LogsAndTraces();
    EXPECT_NE(log.find("Console entry ended: 8"), std::string::npos) << log;
    // The entered record opens its line once, before its last items; the
    // record that brought its items opens it at its hand-over.
    const auto count = [&log](const std::string& steps) {
        int n = 0;
        for (size_t at = log.find(steps); at != std::string::npos; at = log.find(steps, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("PGMS$CS1S"), 1) << log;
    EXPECT_EQ(count("PGMS$CS2 "), 1) << log;
}

// A batch command ("U3") read in a console run is preceded by the summary of
// every merchant's open batch: the sale just stored shows in its merchant's
// line, and the clerk is asked first whether to empty the inbound batch file
// (the run's own input here), which "no" keeps. Without the console nothing
// of it is shown or asked. The first "N" is the clerk's answer to the sale's
// answer dialogue.
struct SummaryRunCase {
    const char* what;
    int32_t console;
    std::string keys;  // after the menu's "E"
    bool shown;
};

class SummaryRun : public FileRunAcceptance,
                   public ::testing::WithParamInterface<SummaryRunCase> {};

TEST_P(SummaryRun, ABatchCommandShowsEachMerchantsOpenBatchFirst) {
    const SummaryRunCase& c = GetParam();
    WriteInput({kRunSales[0], "\"U3\",\"V\",\"N\""});
    RunConsole("E" + c.keys, c.console);
    const std::vector<std::string> lines = InputLines();
    ASSERT_EQ(lines.size(), 2u) << test::ReadFile(input);
    EXPECT_EQ(Status(lines[0]), "A") << lines[0];
    EXPECT_EQ(Status(lines[1]), "N") << lines[1];
    EXPECT_EQ(BatchSales().size(), 1u);
    int summaries = 0, asked = 0;
    for (const std::string& s : Statuses()) {
        summaries += s.rfind(" V: :VISA           Batch=$   10.00 count: 1 items", 0) == 0;
        asked += s.rfind(MessageText(49) + "?(Y/N)", 0) == 0;
    }
    EXPECT_EQ(summaries, c.shown ? 1 : 0);
    EXPECT_EQ(asked, c.shown ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Console, SummaryRun,
                         ::testing::Values(SummaryRunCase{"clerk_no", -1, "NN", true},
                                           SummaryRunCase{"console_off", 0, "", false}),
                         [](const ::testing::TestParamInfo<SummaryRunCase>& i) {
                             return std::string(i.param.what);
                         });

// The same run over sales of a purchase card whose card-range record asks
// for line items, each followed by its line records in the input: each sale
// is held with its line records and authorized once, the batch holds the
// sale followed by them, and the input keeps every line.
class HeldFileRun : public FileRunAcceptance {
  protected:
    void Prepare() override {
        previous = RegisterProcessorModule(test::kDemoProcessor, &test::ApprovingProcessor);
        test::PrepareLineItemMerchant(dir.path());
        StartOrFail(test::kLineItemSwitches);
    }
    void TearDown() override {
        RegisterProcessorModule(test::kDemoProcessor, previous);
        FileRunAcceptance::TearDown();
    }
    ProcessorModule previous = nullptr;
};

// With the console on, the clerk's keys answer "Add another line item"
// for every sale; with it off, the sale's own line records answer (another
// one while lines are left), as for a library request.
struct HeldRunCase {
    const char* what;
    int32_t console;
    std::string keys;  // after the menu's "E"
    int items;         // line records held with each sale
};

class HeldFileRunCases : public HeldFileRun, public ::testing::WithParamInterface<HeldRunCase> {};

TEST_P(HeldFileRunCases, EachSaleIsHeldWithTheLineRecordsTakenAndAuthorizedOnce) {
    const HeldRunCase& c = GetParam();
    const std::string card = "4485000000000006";
    std::vector<std::string> lines;
    for (int s = 1; s <= 3; ++s) {
        lines.push_back("\"C1\",\"" + card + "\",\"1210\",\"" + std::to_string(s) + "2.50\",\"1\"");
        for (int k = 1; k <= 2; ++k)
            lines.push_back("\"P1\",\"" + std::to_string(s * 10 + k) + "\",\"" + std::to_string(k) +
                            ".25\"");
    }
    WriteInput(lines);
    RunConsole("E" + c.keys, c.console);
    const std::vector<std::string> after = InputLines();
    // Every line stays: the sales answered, their line records as they were.
    ASSERT_EQ(after.size(), lines.size()) << test::ReadFile(input);
    for (size_t i = 0; i < after.size(); ++i) {
        if (i % 3 == 0)
            EXPECT_EQ(Status(after[i]), "A") << after[i];
        else
            EXPECT_EQ(after[i], lines[i]);
    }
    const std::vector<BatchValues> records = test::OpenBatchRecords(File("NORDEMOV.000"));
    const size_t per = 1 + static_cast<size_t>(c.items);
    ASSERT_EQ(records.size(), 3 * per);
    for (size_t s = 0; s < 3; ++s) {
        const BatchValues& sale = records[s * per];
        EXPECT_EQ(sale[0], "C1");
        EXPECT_EQ(sale[3], std::to_string(s + 1) + "2.50");
        if (c.items > 0) EXPECT_EQ(sale[4], " " + std::to_string(c.items));
        for (size_t k = 1; k < per; ++k) {
            const BatchValues& item = records[s * per + k];
            EXPECT_EQ(item[0], "P1");
            EXPECT_EQ(item[1], std::to_string((s + 1) * 10 + k));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, HeldFileRunCases,
                         ::testing::Values(HeldRunCase{"console_keys_yes", -1, "YYNYYNYYN", 2},
                                           HeldRunCase{"console_keys_no", -1, "NNN", 0},
                                           HeldRunCase{"console_off", 0, "", 2},
                                           // Once the key file has run out the
                                           // sale's own line records answer.
                                           HeldRunCase{"console_keys_none", -1, "", 2},
                                           HeldRunCase{"console_keys_run_out", -1, "YYN", 2}),
                         [](const ::testing::TestParamInfo<HeldRunCase>& i) {
                             return std::string(i.param.what);
                         });

// An input file that is missing, empty or damaged ends the run with the
// message of a missing input file; the file stays as it was and nothing
// reaches the batch. A second attempt in the same life shows message 168.
struct BadRunInput {
    const char* what;
    std::string text;  // empty: no file
    bool exists;
};

class BadInputFile : public FileRunAcceptance, public ::testing::WithParamInterface<BadRunInput> {};

TEST_P(BadInputFile, EndsTheRunWithItsMessageAndKeepsTheFile) {
    const BadRunInput& c = GetParam();
    if (c.exists) test::WriteFile(input, c.text);
    RunConsole("E");
    EXPECT_TRUE(Shown("Input file not found")) << c.what;
    EXPECT_EQ(std::filesystem::exists(input), c.exists) << c.what;
    if (c.exists) EXPECT_EQ(test::ReadFile(input), c.text) << c.what;
    EXPECT_TRUE(test::CopiesLeftBeside(input).empty()) << c.what;
    EXPECT_TRUE(BatchSales().empty()) << c.what;
    RunConsole("E");
    EXPECT_TRUE(Shown("TRANSACTION NOT FOUND")) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputFile,
    ::testing::Values(
        BadRunInput{"missing", "", false}, BadRunInput{"empty", "", true},
        BadRunInput{"blank lines", "\r\n  \r\n", true},
        BadRunInput{"open quote",
                    std::string(kRunSales[0]) + "\r\n\"C1\",\"4111111111111111,\"1230\"\r\n", true},
        BadRunInput{"line too long",
                    std::string(kRunSales[0]) + "\r\n\"C1\",\"" + std::string(3000, '1') + "\"\r\n",
                    true},
        BadRunInput{"NUL byte", std::string(kRunSales[0]) + std::string(1, '\0') + "\r\n", true},
        BadRunInput{"line record first",
                    "\"P1\",\"1\",\"1.25\"\r\n" + std::string(kRunSales[0]) + "\r\n", true}),
    [](const ::testing::TestParamInfo<BadRunInput>& i) {
        std::string n = i.param.what;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

class KilledFileRun : public FileRunAcceptance,
                      public ::testing::WithParamInterface<RunKillPoint> {};

TEST_P(KilledFileRun, TheNextRunLosesAndDoublesNothing) {
    WriteInput(RunSales());
    ASSERT_NO_FATAL_FAILURE(RunKilledAt(GetParam()));
    RunConsole("E");
    const std::vector<std::string> lines = InputLines();
    ASSERT_EQ(lines.size(), 3u) << test::ReadFile(input);
    for (const std::string& l : lines) EXPECT_EQ(Status(l).substr(0, 1), "A") << l;
    const std::vector<BatchValues> sales = BatchSales();
    ASSERT_EQ(sales.size(), 3u);
    std::vector<std::string> amounts;
    for (const BatchValues& v : sales) amounts.push_back(v[3]);
    std::sort(amounts.begin(), amounts.end());
    EXPECT_EQ(amounts, (std::vector<std::string>{"10.00", "20.00", "30.00"}));
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledFileRun,
                         ::testing::Values(RunKillPoint{FileRecordHandedOver, 1},
                                           RunKillPoint{FileRecordAnswerBack, 1},
                                           RunKillPoint{FileRecordAnswered, 1},
                                           RunKillPoint{FileRecordHandedOver, 2},
                                           RunKillPoint{FileRecordAnswerBack, 3}));

// The same runs in live mode against the ISO 8583 card host of the peers on
// loopback TCP: each record of the inbound file goes to the host once, its
// answer is written into its line and the copy replaces the input; a run
// killed at any step of a record leaves the next run to send only what the
// host never answered.
const char* const kHostSales[] = {
    "\"C1\",\"4111111111111111\",\"1230\",\"75.00\"",
    "\"C1\",\"5454545454545454\",\"1130\",\"85.00\"",
    "\"C1\",\"4012888888881881\",\"1029\",\"95.00\"",
};

class HostFileRun : public FileRunAcceptance {
  protected:
    void Prepare() override { StartAgainstHost(""); }
    // The card host on loopback TCP as the merchant's link, then the start.
    void StartAgainstHost(const std::string& switches) {
        platform::SetClock(&fast);
        ASSERT_EQ(peers::IsoHost::Missing(), "");
        host = std::make_unique<peers::IsoHost>(
            peers::IsoHostOptions{"default", -1, "raw", "", {"approve"}}, dir.file("host.log"));
        ASSERT_TRUE(host->Running());
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host->port()) +
                R"(","","N","2","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        StartOrFail(switches);
    }
    void TearDown() override {
        host.reset();
        StopCloserThread();
        closecom();
        FileRunAcceptance::TearDown();
        platform::SetClock(nullptr);
    }
    // The amounts of the authorizations the host read, each checked. Any
    // other message is the repeat of an authorization read before it (the
    // same trace number and amount), of which there are `repeats`. Each
    // authorization carries a trace number above every one its merchant
    // sent before it.
    std::vector<std::string> HostAmounts(size_t repeats = 0) {
        std::vector<std::string> out;
        std::set<std::pair<std::string, std::string>> sent;  // trace number and amount
        std::map<std::string, std::string> lastTrace;        // by merchant
        size_t repeated = 0;
        for (const peers::IsoHostRequest& r : host->Requests()) {
            EXPECT_EQ(r.check, "ok") << r.raw;
            const std::string amount = r.fields.count(4) ? r.fields.at(4) : std::string();
            const std::string trace = r.fields.count(11) ? r.fields.at(11) : std::string();
            if (r.mti == "0101") {
                ++repeated;
                EXPECT_EQ(sent.count({trace, amount}), 1u)
                    << "a repeat of no authorization: " << r.raw;
                continue;
            }
            EXPECT_EQ(r.mti, "0100") << r.raw;
            EXPECT_EQ(trace.size(), 6u) << r.raw;
            std::string& last = lastTrace[MerchantOf(r)];
            EXPECT_GT(trace, last) << "a trace number taken again or out of turn: " << r.raw;
            last = trace;
            sent.insert({trace, amount});
            out.push_back(amount);
        }
        EXPECT_EQ(repeated, repeats);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The demonstration's merchant of a keyed sale: Visa cards go to the
    // merchant of letter V, MasterCard to the one of letter M; each letter
    // counts its own trace numbers.
    static std::string MerchantOf(const peers::IsoHostRequest& r) {
        const std::string account = r.fields.count(2) ? r.fields.at(2) : std::string();
        EXPECT_FALSE(account.empty()) << r.raw;
        return account.substr(0, 1) == "4" ? "V" : "M";
    }
    // Trace number and amount of each message the host read, in its order.
    std::vector<std::pair<std::string, std::string>> HostTraces() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const peers::IsoHostRequest& r : host->Requests())
            out.push_back({r.fields.count(11) ? r.fields.at(11) : std::string(),
                           r.fields.count(4) ? r.fields.at(4) : std::string()});
        return out;
    }
    std::vector<std::string> SortedBatchAmounts() {
        std::vector<std::string> amounts;
        for (const BatchValues& v : BatchSales()) amounts.push_back(v[3]);
        std::sort(amounts.begin(), amounts.end());
        return amounts;
    }
    const std::vector<std::string> kSent{"000000007500", "000000008500", "000000009500"};
    const std::vector<std::string> kStored{"75.00", "85.00", "95.00"};
    peers::FastClock fast{10};
    std::unique_ptr<peers::IsoHost> host;
};

TEST_F(HostFileRun, EachRecordGoesToTheHostOnceAndIsAnsweredInItsLine) {
    WriteInput({kHostSales[0], kHostSales[1], kHostSales[2]});
    RunConsole("E");
    const std::vector<std::string> lines = InputLines();
    ASSERT_EQ(lines.size(), 3u) << test::ReadFile(input);
    for (const std::string& l : lines) EXPECT_EQ(Status(l), "A") << l;
    EXPECT_TRUE(test::CopiesLeftBeside(input).empty());
    EXPECT_EQ(HostAmounts(), kSent);
    EXPECT_EQ(SortedBatchAmounts(), kStored);
    // Nothing is left to send.
    RunConsole("E");
    EXPECT_EQ(HostAmounts(), kSent);
    EXPECT_EQ(InputLines(), lines);
}

// Every record of a run takes the next trace number of its merchant's
// counter, and the counter goes on from there in the next run: the host
// never reads one merchant's number twice. The demonstration's two
// merchants (Visa to letter V, MasterCard to letter M) count apart. The
// amounts lie above the floor limit, so each record goes to the host.
TEST_F(HostFileRun, EachRecordGoesOutUnderTheNextTraceNumberOfItsMerchant) {
    WriteInput({"\"C1\",\"4111111111111111\",\"1230\",\"81.00\"",
                "\"C1\",\"5454545454545454\",\"1130\",\"82.00\"",
                "\"C1\",\"4012888888881881\",\"1029\",\"83.00\"",
                "\"C1\",\"4111111111111111\",\"1230\",\"84.00\"",
                "\"C1\",\"5454545454545454\",\"1130\",\"85.00\""});
    RunConsole("E");
    WriteInput({"\"C1\",\"4012888888881881\",\"1029\",\"86.00\"",
                "\"C1\",\"5454545454545454\",\"1130\",\"87.00\""});
    RunConsole("E");
    const std::vector<std::pair<std::string, std::string>> expected{
        {"000001", "000000008100"}, {"000001", "000000008200"}, {"000002", "000000008300"},
        {"000003", "000000008400"}, {"000002", "000000008500"}, {"000004", "000000008600"},
        {"000003", "000000008700"}};
    EXPECT_EQ(HostTraces(), expected);
    EXPECT_EQ(HostAmounts().size(), expected.size());
    for (const std::string& l : InputLines()) EXPECT_EQ(Status(l), "A") << l;
}

class KilledHostFileRun : public HostFileRun, public ::testing::WithParamInterface<RunKillPoint> {};

// Killed once the host approved a record and before its record was in the
// batch, the run leaves the host holding the authorization: the next run
// sends that record as the repeat of its message (the same trace number),
// which the host answers as it did, never as a fresh authorization.
TEST_P(KilledHostFileRun, TheNextRunSendsOnlyWhatTheHostNeverAnswered) {
    WriteInput({kHostSales[0], kHostSales[1], kHostSales[2]});
    ASSERT_NO_FATAL_FAILURE(RunKilledAt(GetParam()));
    RunConsole("E");
    const std::vector<std::string> lines = InputLines();
    ASSERT_EQ(lines.size(), 3u) << test::ReadFile(input);
    for (const std::string& l : lines) EXPECT_EQ(Status(l).substr(0, 1), "A") << l;
    EXPECT_EQ(HostAmounts(GetParam().step == kHostApprovedStep ? 1 : 0), kSent);
    EXPECT_EQ(SortedBatchAmounts(), kStored);
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledHostFileRun,
                         ::testing::Values(RunKillPoint{FileRecordHandedOver, 1},
                                           RunKillPoint{FileRecordAnswerBack, 2},
                                           RunKillPoint{FileRecordAnswered, 3},
                                           RunKillPoint{kHostApprovedStep, 1},
                                           RunKillPoint{kHostApprovedStep, 2}));

// Sales of a line-item card against the ISO 8583 host: each sale is held
// with its line records and goes to the host once, and the batch holds it
// followed by its line records; a run killed at any step of a sale leaves
// the next run to send only what the host never answered.
class HeldHostFileRun : public HostFileRun {
  protected:
    void Prepare() override {
        test::PrepareLineItemMerchant(dir.path());
        StartAgainstHost("-QHELD.REC");
    }
    std::vector<std::string> HeldLines() {
        std::vector<std::string> lines;
        for (size_t s = 0; s < 3; ++s) {
            lines.push_back("\"C1\",\"4485000000000006\",\"1230\",\"" + kStored[s] + "\",\"1\"");
            for (size_t k = 1; k <= 2; ++k)
                lines.push_back("\"P1\",\"" + std::to_string(s * 10 + k) + "\",\"" +
                                std::to_string(k) + ".25\"");
        }
        return lines;
    }
    void CheckServed(const std::vector<std::string>& lines) {
        const std::vector<std::string> after = InputLines();
        ASSERT_EQ(after.size(), lines.size()) << test::ReadFile(input);
        for (size_t i = 0; i < after.size(); ++i) {
            if (i % 3 == 0)
                EXPECT_EQ(Status(after[i]).substr(0, 1), "A") << after[i];
            else
                EXPECT_EQ(after[i], lines[i]);
        }
        EXPECT_EQ(HostAmounts(), kSent);
        std::vector<BatchValues> records;
        for (char l : ProcFetch(MerchantLetters)) {
            if (l == ' ') continue;
            const std::string name = ProcFetch(BatchBase) + l + ".000";
            if (!std::filesystem::exists(name)) continue;
            for (const BatchValues& v : test::OpenBatchRecords(name)) records.push_back(v);
        }
        ASSERT_EQ(records.size(), 9u);
        std::vector<std::string> amounts;
        for (size_t s = 0; s < 3; ++s) {
            EXPECT_EQ(records[s * 3][0], "C1");
            amounts.push_back(records[s * 3][3]);
            EXPECT_EQ(records[s * 3 + 1][0], "P1");
            EXPECT_EQ(records[s * 3 + 2][0], "P1");
        }
        std::sort(amounts.begin(), amounts.end());
        EXPECT_EQ(amounts, kStored);
    }
};

TEST_F(HeldHostFileRun, EachHeldSaleGoesToTheHostOnceWithItsLineRecords) {
    const std::vector<std::string> lines = HeldLines();
    WriteInput(lines);
    RunConsole("E", 0);
    CheckServed(lines);
}

class KilledHeldHostFileRun : public HeldHostFileRun,
                              public ::testing::WithParamInterface<RunKillPoint> {};

TEST_P(KilledHeldHostFileRun, TheNextRunLosesAndDoublesNothing) {
    const std::vector<std::string> lines = HeldLines();
    WriteInput(lines);
    ASSERT_NO_FATAL_FAILURE(RunKilledAt(GetParam()));
    RunConsole("E", 0);
    CheckServed(lines);
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledHeldHostFileRun,
                         ::testing::Values(RunKillPoint{FileRecordHandedOver, 1},
                                           RunKillPoint{FileRecordAnswerBack, 2},
                                           RunKillPoint{FileRecordAnswered, 3}));

// Runs over the merchant's stored records, the way the console chains them:
// pre-authorizations ("C4") stored by a run of the inbound file, then the
// menu's "C" works through the open batch. A record the clerk takes up goes
// to the host as its completion ("CO") and is marked sent again ("R"); a
// record the clerk leaves, and every record of a run without the console,
// stays as it was.
const char* const kPreAuths[] = {
    "\"C4\",\"4111111111111111\",\"1230\",\"25.00\",\"12.50\"",
    "\"C4\",\"4012888888881881\",\"1130\",\"40.00\"",
};

class StoredRecordRun : public FileRunAcceptance {
  protected:
    void Prepare() override {
        previous = RegisterProcessorModule(test::kDemoProcessor, &test::ApprovingProcessor);
        std::filesystem::copy(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/STORED.REC",
                              File("STORED.REC"));
        StartOrFail("-D -QSTORED.REC");
    }
    void TearDown() override {
        RegisterProcessorModule(test::kDemoProcessor, previous);
        FileRunAcceptance::TearDown();
    }
    ProcessorModule previous = nullptr;
    // The pre-authorizations stored in the open batch; each status value
    // replaced by the given one (empty: kept).
    void StorePreAuths(const std::vector<std::string>& statuses) {
        std::vector<std::string> sales;
        for (size_t k = 0; k < statuses.size(); ++k) sales.push_back(kPreAuths[k]);
        WriteInput(sales);
        RunConsole("E", 0);
        for (const std::string& l : InputLines()) ASSERT_EQ(Status(l), "A") << l;
        batch = BatchDataPath(ProcFetch(BatchBase) + "V.000");
        std::vector<std::string> lines = test::TextLines(test::ReadFile(batch));
        size_t k = 0;
        // A record is its main line and its extension line, whose fourth
        // value is the status.
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            BatchValues main, ext;
            ASSERT_TRUE(ParseBatchLine(lines[i], main)) << lines[i];
            if (main[0] != "C4") continue;
            ASSERT_LT(k, statuses.size());
            ASSERT_TRUE(ParseBatchLine(lines[i + 1], ext) && ext.size() == 6) << lines[i + 1];
            if (!statuses[k].empty()) ext[3] = statuses[k];
            lines[i + 1] = JoinBatchValues(ext);
            ++k;
        }
        ASSERT_EQ(k, statuses.size()) << test::ReadFile(batch);
        std::string text;
        for (const std::string& l : lines) text += l + "\r\n";
        test::WriteFile(batch, text);
    }
    // The clerk's "Accept answer" questions of the last run.
    int Asked() {
        int asked = 0;
        for (const std::string& s : Statuses()) asked += s.rfind("Accept answer", 0) == 0;
        return asked;
    }
    std::vector<BatchValues> Records(const std::string& code) {
        std::vector<BatchValues> out;
        for (const BatchValues& v : test::OpenBatchRecords(batch))
            if (v[0] == code) out.push_back(v);
        return out;
    }
    std::string batch;
};

struct StoredRunCase {
    const char* what;
    std::vector<std::string> statuses;  // of the stored pre-authorizations
    std::string keys;                   // the menu's letter and the clerk's answers
    int32_t console;
    int asked;                       // "Accept answer" questions
    const char* shown;               // a status text the run shows, or ""
    std::vector<std::string> sent;   // amounts of the follow-ups stored
    std::vector<std::string> after;  // statuses of the pre-authorizations afterwards
    const char* followUp = "CO";
};

class StoredRecordRunCases : public StoredRecordRun,
                             public ::testing::WithParamInterface<StoredRunCase> {
  protected:
    std::vector<std::string> MoreFileRuns() const override {
        return {"Y |GUARANTEES|", "T |TRANSFERS|"};
    }
};

TEST_P(StoredRecordRunCases, OnlyWhatTheClerkTakesUpIsCompletedAndMarked) {
    const StoredRunCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StorePreAuths(c.statuses));
    const std::string before = test::ReadFile(batch);
    RunConsole(c.keys, c.console);
    EXPECT_EQ(Asked(), c.asked);
    if (*c.shown) EXPECT_TRUE(Shown(c.shown)) << c.shown;
    EXPECT_FALSE(Shown("Amount changed") && !*c.shown);
    std::vector<std::string> sent, after;
    for (const BatchValues& v : Records(c.followUp)) sent.push_back(v[3]);
    for (const BatchValues& v : Records("C4")) after.push_back(v[25]);
    EXPECT_EQ(sent, c.sent) << test::ReadFile(batch);
    EXPECT_EQ(after, c.after) << test::ReadFile(batch);
    // A run that completes nothing leaves the batch as it was, byte for byte.
    if (c.sent.empty()) EXPECT_EQ(test::ReadFile(batch), before);
    EXPECT_FALSE(std::filesystem::exists(FollowUpJournalName(batch)));
    EXPECT_TRUE(test::CopiesLeftBeside(batch).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StoredRecordRunCases,
    ::testing::Values(
        StoredRunCase{
            "clerk_yes_no", {"", ""}, "C\tY\rN", -1, 2, "", {"25.00"}, {"R2500", "A4000"}},
        StoredRunCase{
            "clerk_no_yes", {"", ""}, "C\tNY\r", -1, 2, "", {"40.00"}, {"A2500", "R4000"}},
        StoredRunCase{"clerk_no_no", {"", ""}, "C\tNN", -1, 2, "", {}, {"A2500", "A4000"}},
        // Without the console nobody is asked and nothing is completed.
        StoredRunCase{"console_off", {"", ""}, "C", 0, 0, "", {}, {"A2500", "A4000"}},
        // The completion amount the record carries after its status differs
        // from the amount it was stored with: the clerk is told.
        StoredRunCase{"amount_higher_yes",
                      {"A25.00~~30.00", ""},
                      "C\tY\rN",
                      -1,
                      2,
                      "Amount changed higher",
                      {"30.00"},
                      {"R25.00~~30.00", "A4000"}},
        StoredRunCase{"amount_lower_no",
                      {"A25.00~~20.00", ""},
                      "C\tNN",
                      -1,
                      2,
                      "Amount changed lower",
                      {},
                      {"A25.00~~20.00", "A4000"}},
        // The reopening of mode "O" follows up with "CX".
        StoredRunCase{
            "reopen_no_yes", {"", ""}, "O\tNY\r", -1, 2, "", {"40.00"}, {"A2500", "R4000"}, "CX"},
        // The increment of mode "X" is the record's room rate: a record
        // stored without one has nothing to add, and nothing goes out.
        StoredRunCase{
            "increment_without_rate", {"", ""}, "X\tNY\r", -1, 2, "", {}, {"A2500", "A4000"}, "CI"},
        // The batch list walks the records and changes nothing.
        StoredRunCase{"batch_list", {"", ""}, "B\tYY", -1, 2, " APPROVED", {}, {"A2500", "A4000"}},
        // A guarantee of mode "Y" goes out for the record the clerk takes
        // up, with the amount it guarantees; the pre-authorization stays
        // open with its totals.
        StoredRunCase{"guarantee_yes_no",
                      {"", ""},
                      "Y\tY\rN",
                      -1,
                      2,
                      "",
                      {"25.00"},
                      {"A2500~2500~2500", "A4000"},
                      "CG"},
        // Mode "T" follows a record up only when its amount was changed: the
        // clerk's "yes" on an unchanged record sends nothing.
        StoredRunCase{
            "transfer_unchanged", {"", ""}, "TYY", -1, 2, "", {}, {"A2500", "A4000"}, "CT"}),
    [](const ::testing::TestParamInfo<StoredRunCase>& i) { return std::string(i.param.what); });

// A run that stops once its follow-up is handed over: it says so on one
// pipe and waits for a byte on another.
int gHandedOverSay = -1;
int gHandedOverGo = -1;
void StopWhenHandedOver(int32_t step) {
    if (step != FileRecordHandedOver || gHandedOverSay < 0) return;
    (void)!::write(gHandedOverSay, "h", 1);
    char go = 0;
    (void)!::read(gHandedOverGo, &go, 1);
    gHandedOverSay = -1;
}

// Two programs walk the stored records of one batch: the first has handed
// its completion over (its follow-up journal written) when the second walks
// the batch and takes nothing up. The journal is the first run's: the
// second leaves it, and the first marks its pre-authorization once the
// completion is stored, so that no walk completes it again. Every walk used
// to settle the batch's one journal as its own, and the first run's record
// stayed open beside its stored completion.
TEST_F(StoredRecordRun, AnotherRunLeavesTheFollowUpJournalOfARunAtItsHost) {
    ASSERT_NO_FATAL_FAILURE(StorePreAuths({"", ""}));
    int say[2], go[2];
    ASSERT_EQ(::pipe(say), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        gHandedOverSay = say[1];
        gHandedOverGo = go[0];
        SetFileRunStepHook(&StopWhenHandedOver);
        RunConsole("C\tY\rN", -1);
        ::_exit(gHandedOverSay < 0 ? 0 : 3);
    }
    char handed = 0;
    ASSERT_EQ(::read(say[0], &handed, 1), 1);
    EXPECT_TRUE(std::filesystem::exists(FollowUpJournalName(batch)));
    // The second program's walk, with keys of its own.
    test::RunConsoleLoop("C\tNN", File("keys2"), menuLetter, -1, &Collect);
    EXPECT_TRUE(std::filesystem::exists(FollowUpJournalName(batch)));
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {say[0], say[1], go[0], go[1]}) ::close(fd);
    std::vector<std::string> completed, statuses;
    for (const BatchValues& v : Records("CO")) completed.push_back(v[3]);
    for (const BatchValues& v : Records("C4")) statuses.push_back(v[25]);
    EXPECT_EQ(completed, (std::vector<std::string>{"25.00"})) << test::ReadFile(batch);
    EXPECT_EQ(statuses, (std::vector<std::string>{"R2500", "A4000"})) << test::ReadFile(batch);
    EXPECT_FALSE(std::filesystem::exists(FollowUpJournalName(batch)));
}

// The increment of mode "X" goes to the host as "CI" with the room rate the
// pre-authorization was stored with, once, and the walk goes on to the next
// record after the batch took the increment in.
TEST_F(StoredRecordRun, AnIncrementCarriesTheRoomRate) {
    ASSERT_NO_FATAL_FAILURE(StorePreAuths({"", ""}));
    ProcStoreNum(2, DebugMode);
    RunConsole("X\tY\rY\r", -1);
    std::vector<std::string> sent;
    for (const BatchValues& v : Records("CI")) sent.push_back(v[3]);
    EXPECT_EQ(sent, (std::vector<std::string>{"12.50"})) << test::ReadFile(batch);
    // Both records were offered: the second one, stored without a rate,
    // had nothing to add.
    const std::string log = LogsAndTraces();
    EXPECT_NE(log.find("No increment without a rate"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(FollowUpJournalName(batch)));
    EXPECT_TRUE(test::CopiesLeftBeside(batch).empty());
}

// An increase ("CI") or a guarantee ("CG") of a stored pre-authorization,
// asked for by the caller, keeps the pre-authorization one record: its
// status keeps its letter and carries the new total, its amount is the new
// total, and the guarantee is stored with the amount it guarantees. A walk
// of the same kind then offers each pre-authorization once (no copy of it
// waits further down the batch), and the completions that follow go out
// once each, for the total.
struct RaiseCase {
    const char* what;
    const char* request;         // the caller's increase or guarantee
    const char* code;            // its code
    std::string walk;            // the run of the same kind, the clerk's answers
    std::vector<std::string> followUps;  // amounts of the code's records afterwards
    std::vector<std::string> statuses;   // of the two pre-authorizations after the walk
    std::vector<std::string> totals;     // their amounts
};

class RaisedStoredRecord : public StoredRecordRun,
                           public ::testing::WithParamInterface<RaiseCase> {
  protected:
    std::vector<std::string> MoreFileRuns() const override { return {"Y |GUARANTEES|"}; }
};

TEST_P(RaisedStoredRecord, StaysOneRecordAndIsTakenUpOnce) {
    const RaiseCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StorePreAuths({"", ""}));
    ASSERT_EQ(Request(c.request).substr(0, 1), "Y") << LogsAndTraces();
    RunConsole(c.walk, -1);
    EXPECT_EQ(Asked(), 2) << test::ReadFile(batch);
    std::vector<std::string> followUps, statuses, totals;
    for (const BatchValues& v : Records(c.code)) followUps.push_back(v[3]);
    for (const BatchValues& v : Records("C4")) {
        statuses.push_back(v[25]);
        totals.push_back(v[3]);
    }
    EXPECT_EQ(followUps, c.followUps) << test::ReadFile(batch);
    EXPECT_EQ(statuses, c.statuses) << test::ReadFile(batch);
    EXPECT_EQ(totals, c.totals) << test::ReadFile(batch);
    // The completions: one each, for the total, and none on a second walk.
    RunConsole("C\tY\rY\r", -1);
    RunConsole("C\tY\rY\r", -1);
    std::vector<std::string> completed;
    for (const BatchValues& v : Records("CO")) completed.push_back(v[3]);
    EXPECT_EQ(completed, c.totals) << test::ReadFile(batch);
    EXPECT_FALSE(std::filesystem::exists(FollowUpJournalName(batch)));
}

INSTANTIATE_TEST_SUITE_P(Codes, RaisedStoredRecord,
                         ::testing::Values(
                             // The walk of increases adds the room rate once more to the first
                             // record; the second, stored without a rate, has nothing to add.
                             RaiseCase{"increase",
                                       "\"CI\",\"4111111111111111\",\"1230\",\"12.50\"",
                                       "CI",
                                       "X\tY\rY\r",
                                       {"12.50", "12.50"},
                                       {"A5000~2500~5000", "A4000"},
                                       {"50.00", "40.00"}},
                             RaiseCase{"guarantee",
                                       "\"CG\",\"4012888888881881\",\"1130\",\"40.00\"",
                                       "CG",
                                       "Y\tY\rY\r",
                                       {"40.00", "25.00", "40.00"},
                                       {"A2500~2500~2500", "A4000~4000~4000"},
                                       {"25.00", "40.00"}}),
                         [](const ::testing::TestParamInfo<RaiseCase>& i) {
                             return std::string(i.param.what);
                         });

// Without the check merchant's batch the limit list ends with the message
// of a missing input file.
TEST_F(StoredRecordRun, TheLimitListWithoutABatchEndsWithItsMessage) {
    RunConsole("L", -1);
    EXPECT_TRUE(Shown("Input file not found"));
}

// The history walks the month files of the range in slots 311 and 312 (a
// month's file is named by the last digit of its year and its month) and
// shows each record's answer without asking or changing anything.
TEST_F(StoredRecordRun, HistoryWalksTheMonthsOfTheRangeAndChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(StorePreAuths({"", ""}));
    const std::string month = BatchDataPath(ProcFetch(BatchBase) + "V.303");
    std::filesystem::copy(batch, month);
    const std::string before = test::ReadFile(month);
    ProcStore("03-01-2003", kFilterFirst);
    ProcStore("03-31-2003", kFilterFirst + 1);
    RunConsole("HYY", -1);
    int shown = 0;
    for (const std::string& s : Statuses()) {
        EXPECT_NE(s.rfind("Accept answer", 0), 0u) << s;
        shown += s.rfind(" APPROVED", 0) == 0;
    }
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(test::ReadFile(month), before);
    EXPECT_TRUE(Records("CO").empty());
}

// A damaged batch is no file to work through: the run ends with the message
// of a missing input file and the batch stays as it is.
TEST_F(StoredRecordRun, ADamagedBatchEndsTheRunAndStaysAsItIs) {
    ASSERT_NO_FATAL_FAILURE(StorePreAuths({"", ""}));
    const std::string damaged =
        test::ReadFile(batch) + "\"C4\",\"41111" + std::string(1, '\0') + "\"\r\n";
    test::WriteFile(batch, damaged);
    RunConsole("C\tYY", -1);
    EXPECT_TRUE(Shown("Input file not found"));
    EXPECT_EQ(test::ReadFile(batch), damaged);
    EXPECT_TRUE(Records("CO").empty());
}

// The report walk ("R") works through the report file as it stands: each
// record's answer is shown, nothing is written, and no follow-up goes out.
class ReportFileRun : public StoredRecordRun {
  protected:
    std::vector<std::string> MoreFileRuns() const override { return {"R |REPORT FILE|"}; }
};

TEST_F(ReportFileRun, ShowsEachRecordAndChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(StorePreAuths({"", ""}));
    ProcStoreNum('R', RunMode);
    std::string name, period;
    OperationFileName(name, 1, period);
    const std::string report = BatchDataPath(name);
    // The report holds the first record only: the walk shows what the
    // report holds, not what the open batch holds.
    const std::vector<std::string> lines = test::TextLines(test::ReadFile(batch));
    ASSERT_GE(lines.size(), 3u);
    test::WriteFile(report, lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n");
    const std::string reportBefore = test::ReadFile(report), batchBefore = test::ReadFile(batch);
    RunConsole("R\tYY", -1);
    int shown = 0;
    for (const std::string& s : Statuses()) shown += s.rfind(" APPROVED", 0) == 0;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(test::ReadFile(report), reportBefore);
    EXPECT_EQ(test::ReadFile(batch), batchBefore);
    EXPECT_TRUE(test::CopiesLeftBeside(report).empty());
    EXPECT_TRUE(Records("CO").empty());
}

// The check completions ("c") and the completions ("C") share their hot
// key, as letters match in any case: the letter only moves the cursor, to
// the next entry of either case, and Enter chooses the entry under it. One
// "c" stops on the completions, whose walk offers the stored
// pre-authorization; a second one moves on to the check completions, which
// offer the check authorization only (which, on a merchant without the file
// exchange, has no follow-up to send).
struct SharedKeyCase {
    const char* what;
    std::string keys;
    const char* followUp;  // the log line of the record taken up
    std::vector<std::string> sent;
};

class SharedHotKeyRun : public StoredRecordRun,
                        public ::testing::WithParamInterface<SharedKeyCase> {
  protected:
    std::vector<std::string> MoreFileRuns() const override { return {"c |CHECK COMPLETIONS|"}; }
};

TEST_P(SharedHotKeyRun, TheLetterMovesAndEnterChooses) {
    const SharedKeyCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StorePreAuths({"", ""}));
    // The second record becomes a check authorization.
    std::string text = test::ReadFile(batch);
    const size_t amount = text.find("\"40.00\"");
    ASSERT_NE(amount, std::string::npos) << text;
    const size_t second = text.rfind("\"C4\"", amount);
    ASSERT_NE(second, std::string::npos) << text;
    text.replace(second, 4, "\"GA\"");
    test::WriteFile(batch, text);
    ProcStoreNum(2, DebugMode);
    RunConsole(c.keys, -1);
    EXPECT_EQ(Asked(), 1);
    EXPECT_NE(LogsAndTraces().find(c.followUp), std::string::npos) << c.followUp;
    std::vector<std::string> sent;
    for (const BatchValues& v : Records("CO")) sent.push_back(v[3]);
    EXPECT_EQ(sent, c.sent) << test::ReadFile(batch);
    EXPECT_FALSE(std::filesystem::exists(FollowUpJournalName(batch)));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SharedHotKeyRun,
    ::testing::Values(SharedKeyCase{"completions", "c\r\tY\r", "Follow-up CO of C4", {"25.00"}},
                      SharedKeyCase{"check_completions", "cc\rY\r", "No follow-up of GA", {}}),
    [](const ::testing::TestParamInfo<SharedKeyCase>& i) { return std::string(i.param.what); });

// Killed at any step of the completion, the next run neither loses nor
// doubles it: the pre-authorization is completed once and marked.
class KilledStoredRun : public StoredRecordRun,
                        public ::testing::WithParamInterface<RunKillPoint> {};

TEST_P(KilledStoredRun, TheNextRunCompletesEachRecordOnce) {
    ASSERT_NO_FATAL_FAILURE(StorePreAuths({""}));
    ASSERT_NO_FATAL_FAILURE(RunKilledAt(GetParam(), "C\tY"));
    RunConsole("C\tY", -1);
    std::vector<std::string> sent, after;
    for (const BatchValues& v : Records("CO")) sent.push_back(v[3]);
    for (const BatchValues& v : Records("C4")) after.push_back(v[25]);
    EXPECT_EQ(sent, (std::vector<std::string>{"25.00"})) << test::ReadFile(batch);
    EXPECT_EQ(after, (std::vector<std::string>{"R2500"})) << test::ReadFile(batch);
    EXPECT_FALSE(std::filesystem::exists(FollowUpJournalName(batch)));
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledStoredRun,
                         ::testing::Values(RunKillPoint{FileRecordHandedOver, 1},
                                           RunKillPoint{FileRecordAnswerBack, 1},
                                           RunKillPoint{FileRecordAnswered, 1}));

// The clerk's selection of a run over stored records, typed on the form of
// the records the run takes (the pre-authorization's: account, expiry,
// amount, rate) before any record is read: each field typed selects the
// records whose field begins with it, and Tab, or Enter on the last field,
// ends the selection. Keys that run out before the selection is ended
// select nothing: the run takes every record as without the console, and
// nobody is left to take one up. ESC leaves the run before a record is read.
struct SelectionCase {
    const char* what;
    std::string keys;  // the menu's letter, the selection, the clerk's answers
    int asked;
    std::vector<std::string> sent;   // amounts of the completions stored
    std::vector<std::string> after;  // statuses of the pre-authorizations afterwards
    const char* logged;
};

class StoredSelection : public StoredRecordRun,
                        public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(StoredSelection, OnlyTheSelectedRecordsAreOffered) {
    const SelectionCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StorePreAuths({"", ""}));
    const std::string before = test::ReadFile(batch);
    ProcStoreNum(2, DebugMode);
    RunConsole(c.keys, -1);
    EXPECT_EQ(Asked(), c.asked);
    std::vector<std::string> sent, after;
    for (const BatchValues& v : Records("CO")) sent.push_back(v[3]);
    for (const BatchValues& v : Records("C4")) after.push_back(v[25]);
    EXPECT_EQ(sent, c.sent) << test::ReadFile(batch);
    EXPECT_EQ(after, c.after) << test::ReadFile(batch);
    if (c.sent.empty()) EXPECT_EQ(test::ReadFile(batch), before);
    const std::string log = LogsAndTraces();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(FollowUpJournalName(batch)));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, StoredSelection,
    ::testing::Values(
        SelectionCase{"account",
                      "C4012\tY\r",
                      1,
                      {"40.00"},
                      {"A2500", "R4000"},
                      "Stored records selected: 0=4012"},
        // Enter passes the account and the expiry; the amount typed is
        // taken as an amount.
        SelectionCase{"amount",
                      "C\r\r25.00\tY\r",
                      1,
                      {"25.00"},
                      {"R2500", "A4000"},
                      "Stored records selected: 2=25.00"},
        SelectionCase{"nothing_typed",
                      "C\tNN",
                      2,
                      {},
                      {"A2500", "A4000"},
                      "Stored records selected: every record"},
        SelectionCase{
            "keys_run_out", "C4012", 0, {}, {"A2500", "A4000"}, "Selection entry ended: 2"},
        SelectionCase{"escape", "C\x1b", 0, {}, {"A2500", "A4000"}, "Stored records not selected"}),
    [](const ::testing::TestParamInfo<SelectionCase>& i) { return std::string(i.param.what); });

// The report walk ("R") takes the first field of its selection as the report
// date: only the records whose answer carries that date (month/day/year)
// are shown; without a date every record is.
struct ReportDateCase {
    const char* what;
    std::string keys;
    std::vector<std::string> shown;  // the approval codes of the answers shown
};

class ReportDateRun : public ReportFileRun, public ::testing::WithParamInterface<ReportDateCase> {};

TEST_P(ReportDateRun, ShowsTheRecordsOfTheDate) {
    const ReportDateCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StorePreAuths({"", ""}));
    ProcStoreNum('R', RunMode);
    std::string name, period;
    OperationFileName(name, 1, period);
    const std::string report = BatchDataPath(name);
    // The report holds both records, answered on two days.
    std::vector<std::string> lines = test::TextLines(test::ReadFile(batch));
    ASSERT_EQ(lines.size(), 5u) << test::ReadFile(batch);
    const char* const answers[] = {"APPROVED 03/04/03 AP111111", "APPROVED 03/05/03 AP222222"};
    for (size_t k = 0; k < 2; ++k) {
        BatchValues ext;
        ASSERT_TRUE(ParseBatchLine(lines[2 + 2 * k], ext));
        ext[2] = answers[k];
        lines[2 + 2 * k] = JoinBatchValues(ext);
    }
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    test::WriteFile(report, text);
    RunConsole(c.keys, -1);
    std::vector<std::string> shown;
    for (const std::string& s : Statuses()) {
        if (s.rfind(" APPROVED", 0) != 0) continue;
        for (const char* code : {"AP111111", "AP222222"})
            if (s.find(code) != std::string::npos) shown.push_back(code);
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(test::ReadFile(report), text);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ReportDateRun,
    ::testing::Values(ReportDateCase{"date", "R03/05/03\tYY", {"AP222222"}},
                      ReportDateCase{"other_date", "R03/04/03\tYY", {"AP111111"}},
                      ReportDateCase{"no_date", "R\tYY", {"AP111111", "AP222222"}}),
    [](const ::testing::TestParamInfo<ReportDateCase>& i) { return std::string(i.param.what); });

// Killed right after the clerk's selection, the run has written nothing:
// the next run completes the record once.
INSTANTIATE_TEST_SUITE_P(Selection, KilledStoredRun,
                         ::testing::Values(RunKillPoint{FileRunSelected, 1}));

// The edit of the "CMx" field (the tax amount of the demonstration's
// pre-authorization) that the answer step asks for after a purchase-card
// answer, with the clerk at the console: the value typed goes into the
// stored record of that transaction, found by its record key, and into
// nothing else; a pre-authorization of the same amount stored before keeps
// every byte. An edit the clerk leaves, or whose keys run out, changes no
// stored record. The host's approval stands in every case: the record is
// answered approved in its line and stored once.
void PurchaseCardAnswer() {
    test::ApprovingProcessor();
    if (ProcFetchNum(OpCode) == 2) ProcStoreNum(-1, AnswerKindFlag);
}

struct CmEditRunCase {
    const char* what;
    std::string keys;  // after the menu's "E"
    const char* tax;   // the stored record's tax amount afterwards
    const char* logged;
};

class CmEditRun : public FileRunAcceptance, public ::testing::WithParamInterface<CmEditRunCase> {
  protected:
    void Prepare() override {
        previous = RegisterProcessorModule(test::kDemoProcessor, &PurchaseCardAnswer);
        StartOrFail("-D");
    }
    void TearDown() override {
        RegisterProcessorModule(test::kDemoProcessor, previous);
        FileRunAcceptance::TearDown();
    }
    ProcessorModule previous = nullptr;
};

TEST_P(CmEditRun, TheValueGoesIntoTheStoredTransactionOnly) {
    const CmEditRunCase& c = GetParam();
    const std::string batch = BatchDataPath(ProcFetch(BatchBase) + "V.000");
    WriteInput({"\"C4\",\"4012888888881881\",\"1130\",\"25.00\""});
    RunConsole("E", 0);
    const std::vector<std::string> first = test::TextLines(test::ReadFile(batch));
    ASSERT_EQ(first.size(), 3u) << test::ReadFile(batch);
    WriteInput({"\"C4\",\"4111111111111111\",\"1230\",\"25.00\""});
    ProcStoreNum(2, DebugMode);
    RunConsole("E" + c.keys, -1);
    const std::vector<std::string> lines = InputLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Status(lines[0]), "A") << lines[0];
    const std::vector<std::string> after = test::TextLines(test::ReadFile(batch));
    ASSERT_EQ(after.size(), 5u) << test::ReadFile(batch);
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 3), first);
    const std::vector<BatchValues> records = test::OpenBatchRecords(batch);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1][1], "4111111111111111");
    EXPECT_EQ(records[1][6], c.tax);
    EXPECT_EQ(LeftText(records[1][25], 1), "A");
    const std::string log = LogsAndTraces();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CmEditRun,
    ::testing::Values(CmEditRunCase{"typed", "3.50\r\r", "3.50",
                                    "CMx edit: stored transaction updated"},
                      CmEditRunCase{"escape", "\x1b", "", "CMx edit abandoned"},
                      CmEditRunCase{"keys_run_out", "3.5", "", "CMx edit abandoned"}),
    [](const ::testing::TestParamInfo<CmEditRunCase>& i) { return std::string(i.param.what); });

// A completion the host refuses with a call for an approval code, on a
// setup whose completion form carries the approval-code field: with the
// clerk at the console it is entered again from that field, and the code
// the clerk types goes to the host with the same completion. The
// pre-authorization is marked once the batch holds the completion
// approved; a refused completion (which the exchange keeps in the batch as
// refused) never marks it, so it is offered again later.
bool gChangeStoredOnRefusal = false;

void ReferringProcessor() {
    if (ProcFetchNum(OpCode) == 4 && ProcFetch(RequestText) == "CO") {
        std::string code = "Apv";
        FindTagValue(code);
        if (code != "VOICE1") {
            if (gChangeStoredOnRefusal) {
                // Another program raises the stored rate meanwhile.
                gChangeStoredOnRefusal = false;
                const std::string name = BatchDataPath(ProcFetch(BatchBase) + "V.000");
                std::string text = test::ReadFile(name);
                const size_t at = text.find("\"12.50\"");
                if (at != std::string::npos) text.replace(at, 7, "\"15.00\"");
                test::WriteFile(name, text);
            }
            ProcStore("CALL CENTER", ResultText);
            ProcStoreNum(kWholeSimulatedReply, ResultStatus);
            return;
        }
    }
    test::ApprovingProcessor();
}

class RerunStoredRun : public StoredRecordRun {
  protected:
    void Prepare() override {
        previous = RegisterProcessorModule(test::kDemoProcessor, &ReferringProcessor);
        std::string rec = test::ReadFile(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/STORED.REC");
        const std::string form = "A:CO COMPLETION,ACT EXP AMT Cmr";
        const size_t at = rec.find(form);
        ASSERT_NE(at, std::string::npos);
        rec.replace(at, form.size(), form + " Apv");
        test::WriteFile(File("STORED.REC"), rec);
        StartOrFail("-D -QSTORED.REC");
    }
    void TearDown() override {
        gChangeStoredOnRefusal = false;
        StoredRecordRun::TearDown();
    }
    // The amounts of the completions the batch holds approved, and how many
    // it holds refused.
    std::vector<std::string> Approved() {
        std::vector<std::string> out;
        for (const BatchValues& v : Records("CO"))
            if (LeftText(v[25], 1) != "N") out.push_back(v[3]);
        return out;
    }
    size_t Refused() {
        size_t n = 0;
        for (const BatchValues& v : Records("CO")) n += LeftText(v[25], 1) == "N";
        return n;
    }
};

struct RerunCase {
    const char* what;
    std::string keys;
    std::vector<std::string> approved;
    size_t refused;
    const char* status;  // of the pre-authorization afterwards
    const char* logged;
};

class RerunCases : public RerunStoredRun, public ::testing::WithParamInterface<RerunCase> {};

TEST_P(RerunCases, TheApprovalCodeTypedRunsTheCompletionOnce) {
    const RerunCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StorePreAuths({""}));
    ProcStoreNum(2, DebugMode);
    RunConsole(c.keys, -1);
    EXPECT_EQ(Approved(), c.approved) << test::ReadFile(batch);
    EXPECT_EQ(Refused(), c.refused) << test::ReadFile(batch);
    const std::vector<BatchValues> preAuths = Records("C4");
    ASSERT_EQ(preAuths.size(), 1u);
    EXPECT_EQ(LeftText(preAuths[0][25], 1), c.status);
    const std::string log = LogsAndTraces();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(FollowUpJournalName(batch)));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RerunCases,
    ::testing::Values(
        RerunCase{"voice_code", "C\tYVOICE1\r", {"25.00"}, 1, "R", "Refused record run again: CO"},
        // Another wrong code is refused again, and the clerk enters the
        // right one.
        RerunCase{
            "second_try", "C\tYWRONG\rVOICE1\r", {"25.00"}, 2, "R", "Refused record run again: CO"},
        RerunCase{"escape", "C\tY\x1b", {}, 1, "A", "Refused record not run again: CO"},
        // Nobody left at the console: the refusal is answered as it stands.
        RerunCase{"keys_run_out", "C\tY", {}, 1, "A", "Follow-up not stored: CO"}),
    [](const ::testing::TestParamInfo<RerunCase>& i) { return std::string(i.param.what); });

// While the clerk enters the approval code, another program changes the
// stored pre-authorization (its rate): the completion run again is stored,
// and the pre-authorization keeps the value the other program wrote, with
// only its status changed; nothing of the fields the run held goes back
// over it.
TEST_F(RerunStoredRun, TheStoredRecordKeepsWhatChangedMeanwhile) {
    ASSERT_NO_FATAL_FAILURE(StorePreAuths({""}));
    gChangeStoredOnRefusal = true;
    RunConsole("C\tYVOICE1\r", -1);
    EXPECT_FALSE(gChangeStoredOnRefusal);
    EXPECT_EQ(Approved(), (std::vector<std::string>{"25.00"})) << test::ReadFile(batch);
    const std::vector<BatchValues> preAuths = Records("C4");
    ASSERT_EQ(preAuths.size(), 1u);
    EXPECT_EQ(preAuths[0][4], "15.00") << test::ReadFile(batch);
    EXPECT_EQ(LeftText(preAuths[0][25], 1), "R");
}

// The check completions ("c") on a merchant with the file exchange, where a
// check authorization ("GA") taken up has its completion "GO": the clerk's
// selection, the answer dialogue's "yes", and the completion goes to the
// outside program once. The outside program keeps its own records, so its
// approval is what marks the authorization: a later run offers it no more.
class CheckCompletionRun : public StoredRecordRun {
  protected:
    void Prepare() override {
        previous = RegisterProcessorModule(test::kDemoProcessor, &test::ApprovingProcessor);
        platform::SetClock(&peerClock);
        std::string rec = test::ReadFile(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/STORED.REC");
        const size_t end = rec.find("\"END\"");
        ASSERT_NE(end, std::string::npos);
        rec.insert(end,
                   "\"SA\",\"A:GA CHECK AUTH,ACT EXP AMT\"\r\n"
                   "\"SB\",\"A:GO CHECK COMPLETION,ACT EXP AMT\"\r\n");
        test::WriteFile(File("STORED.REC"), rec);
        std::filesystem::create_directory(dir.file("exchange"));
        StartOrFail("-D -QSTORED.REC -S001 " + dir.file("exchange"));
        request = dir.file("exchange/NORVA001.REQ");
        answer = dir.file("exchange/NORVA001.ANS");
    }
    void TearDown() override {
        peerClock.Reap();
        platform::SetClock(&clock);
        StoredRecordRun::TearDown();
    }
    std::vector<std::string> MoreFileRuns() const override { return {"c |CHECK COMPLETIONS|"}; }
    test::PeerClock peerClock{1046858709};
    std::string request, answer;
};

TEST_F(CheckCompletionRun, ACheckAuthorizationTakenUpIsCompletedOnce) {
    // The authorization approved and stored before, as the batch keeps it.
    batch = BatchDataPath(ProcFetch(BatchBase) + "V.000");
    std::string main = "\"GA\",\"4111111111111111\",\"1230\",\"25.00\"";
    for (int i = 3; i < 21; ++i) main += ",\"\"";
    test::WriteFile(batch, "\"03-05-2003\"\r\n" + main +
                               "\r\n\"03-05-2003\",\"10:05:09\",\"OFFLINE APPROVALAP123456\","
                               "\"A2500\",\"<RCB>0000001\",\"000001\"\r\n");
    const std::string sent = dir.file("sent.req");
    ASSERT_NO_FATAL_FAILURE(test::StartFileHostPeer(peerClock, "approved", request, answer, sent));
    ProcStoreNum(2, DebugMode);
    // "c" stops on the completions first, which share its letter.
    RunConsole("cc\r\tY\r", -1);
    peerClock.Reap();
    EXPECT_EQ(Asked(), 1);
    EXPECT_EQ(test::ReadFile(sent).rfind("\"GO\"", 0), 0u) << test::ReadFile(sent);
    const std::vector<BatchValues> authorizations = Records("GA");
    ASSERT_EQ(authorizations.size(), 1u);
    EXPECT_EQ(authorizations[0][25], "R2500") << test::ReadFile(batch);
    const std::string log = LogsAndTraces();
    EXPECT_NE(log.find("Follow-up GO of GA"), std::string::npos) << log;
    EXPECT_NE(log.find("Follow-up stored: GO record marked"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(FollowUpJournalName(batch)));
    // A second run offers nothing, and nothing goes out.
    RunConsole("cc\r\tY\r", -1);
    EXPECT_EQ(Asked(), 0);
    EXPECT_FALSE(std::filesystem::exists(request));
}

// Killed at any step of the completion run again (once it was taken up for
// its re-entry, at its second hand-over, once its answer is back, once its
// mark is written), the next run neither loses nor doubles it: one
// completion approved, the pre-authorization marked.
class KilledRerunStoredRun : public RerunStoredRun,
                             public ::testing::WithParamInterface<RunKillPoint> {};

TEST_P(KilledRerunStoredRun, TheNextRunCompletesOnce) {
    ASSERT_NO_FATAL_FAILURE(StorePreAuths({""}));
    ASSERT_NO_FATAL_FAILURE(RunKilledAt(GetParam(), "C\tYVOICE1\r"));
    RunConsole("C\tYVOICE1\r", -1);
    EXPECT_EQ(Approved(), (std::vector<std::string>{"25.00"})) << test::ReadFile(batch);
    const std::vector<BatchValues> preAuths = Records("C4");
    ASSERT_EQ(preAuths.size(), 1u);
    EXPECT_EQ(LeftText(preAuths[0][25], 1), "R");
    EXPECT_FALSE(std::filesystem::exists(FollowUpJournalName(batch)));
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledRerunStoredRun,
                         ::testing::Values(RunKillPoint{FileRecordRefused, 1},
                                           RunKillPoint{FileRecordHandedOver, 2},
                                           RunKillPoint{FileRecordAnswerBack, 1},
                                           RunKillPoint{FileRecordAnswered, 1}));

}  // namespace
