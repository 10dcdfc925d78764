// The console's own modes the way the console chains them, on a working
// directory that "I1" started in demonstration mode: the operation menu's
// keys come from the key file (or, under automatic entry, from the menu
// itself), the letter chosen makes the run, and the program's loop runs
// until the run ends. The table runs ("m", "n", "t", "F") walk a file of
// records the clerk edits on the console; the console's entry of a record
// steps back to the card after a failed expiry and on Up, and only a card
// whose transaction refers to an earlier one opens the host line ahead of
// its last items. A menu of one entry is a direct request, entered on the
// console (typed ahead under automatic entry) and sent. As in the file-run
// acceptance tests, the test stands where the console's start stands: it
// presets the slots a console run has and runs the main loop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "console_run_support.h"
#include "core/codes_menu_tables.h"
#include "core/main_program.h"
#include "core/message_table.h"
#include "support/demo_host.h"
#include "support/file_contents.h"
#include "support/key_file.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"
#include "txn/input_file.h"
#include "txn/transaction_program.h"

namespace {

using namespace nvx;

const std::string kModeEsc = "\x1b";
const std::string kModeDelete = "\x80S";

// A run killed (SIGKILL, in a child process) at one of its named steps.
struct ModeKillPoint {
    int32_t step;
    int32_t occurrence;
};
ModeKillPoint gModeKill{0, 0};
int32_t gModeKillSeen = 0;
void KillModeRunAtStep(int32_t step) {
    if (step == gModeKill.step && ++gModeKillSeen == gModeKill.occurrence) ::raise(SIGKILL);
}

class ConsoleModeRun : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        // The forms of the table records: the table form ("MT") and the
        // card-range form ("Bt"), with fields of their own.
        std::filesystem::copy(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/TABLES.REC",
                              File("TABLES.REC"));
        std::ofstream screen(File("NORVALEX.SCR"), std::ios::app);
        // A table's values keep the case they are typed in (type 6).
        screen << "\"TBK\",\"Key\",\"6\",\"1\",\"12\",\"0\"\r\n";
        for (int k = 1; k <= 5; ++k)
            screen << "\"TV" << k << "\",\"Value\",\"6\",\"0\",\"40\",\"0\"\r\n";
        for (int k = 1; k <= 17; ++k)
            screen << "\"R" << (k < 10 ? "0" : "") << k
                   << "\",\"Range\",\"1\",\"0\",\"20\",\"0\"\r\n";
        screen.close();
        Prepare();
        StartOrFail(switches);
        // The console's menu of these modes joins the MENU table that
        // start-up built; the table is stored again whole.
        std::vector<std::vector<std::string>> rows = test::MenuRows();
        modesLetter = static_cast<char>('0' + rows.size());
        rows.push_back({std::string(1, modesLetter) + " |MODES|", "E |INBOUND FILE|", "m |TABLES|",
                        "t |CARD RANGES|", "F |FORM FILE|", "END| |"});
        // The main menu offers them too, under a password where one is set.
        rows[0].insert(rows[0].end() - 1, std::string(1, modesLetter) + " |MODES|");
        test::StoreMenuRows(rows);
        modesEntry = static_cast<int32_t>(rows[0].size()) - 2;
        input = BatchDataPath(ProcFetch(InboundBatchFile));
        ProcStoreNum(2, DebugMode);  // the engine's log, which names the run's steps
    }
    void TearDown() override {
        SetFileRunStepHook(nullptr);
        StartedEngine::TearDown();
    }
    virtual void Prepare() {}
    static int CollectModeStatus(const char* text) {
        ModeStatuses().push_back(text);
        return 0;
    }
    static std::vector<std::string>& ModeStatuses() {
        static std::vector<std::string> s;
        return s;
    }
    int Shown(const std::string& text) {
        int n = 0;
        for (const std::string& s : ModeStatuses()) n += s.find(text) != std::string::npos;
        return n;
    }
    // A console run from the menu of run mode menu (the modes' menu unless
    // given): no request, the console on or off, the keys played back; the
    // main loop runs until it ends.
    void RunConsole(const std::string& keys, int32_t console = -1, int32_t menu = 0) {
        ModeStatuses().clear();
        test::RunConsoleLoop(keys, dir.file("keys"), menu == 0 ? modesLetter : menu, console,
                             &CollectModeStatus);
    }
    // The run in a child process killed at one step of it.
    void RunKilledAt(const ModeKillPoint& at, const std::string& keys) {
        test::RunKilledInChild([&] {
            gModeKill = at;
            gModeKillSeen = 0;
            SetFileRunStepHook(&KillModeRunAtStep);
            RunConsole(keys);
        });
    }
    // The records of a code in every open batch of the demonstration.
    std::vector<BatchValues> Records(const std::string& code) {
        std::vector<BatchValues> out;
        for (char letter : ProcFetch(MerchantLetters)) {
            if (letter == ' ') continue;
            const std::string batch = BatchDataPath(ProcFetch(BatchBase) + letter + ".000");
            for (const BatchValues& v : test::OpenBatchRecords(batch))
                if (v[0] == code) out.push_back(v);
        }
        return out;
    }
    std::vector<std::string> Lines(const std::string& path) {
        return test::TextLines(test::ReadFile(path));
    }
    void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) text += l + "\r\n";
        test::WriteFile(path, text);
    }
    int Count(const std::string& text) {
        const std::string log = LogsAndTraces();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    std::string switches = "-D -QTABLES.REC";
    char modesLetter = '0';
    int32_t modesEntry = 0;
    std::string input;
};

// ---- The console's entry of a record ------------------------------------------

// A record that lacks its amount is entered on the console. An expiry that
// fails its check (expired) sends the entry back to the card: the account is
// entered again, then the expiry and the amount; the sale goes out with the
// card entered the second time. (Entered again on the expiry itself, the
// account keys would land in the expiry.)
TEST_F(ConsoleModeRun, AFailedExpiryHasTheCardEnteredAgain) {
    WriteLines(input, {"\"C1\",\"4111111111111111\",\"123099\",\"\""});
    RunConsole("E\r0102\r5454545454545454\r1230\r25.00\r\r\r");
    const std::vector<std::string> lines = Lines(input);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\",\"A\","), std::string::npos) << lines[0];
    EXPECT_EQ(Shown(MessageText(171)), 1);
    EXPECT_EQ(Shown(MessageText(170)), 0);
    const std::vector<BatchValues> sales = Records("C1");
    ASSERT_EQ(sales.size(), 1u) << LogsAndTraces();
    EXPECT_EQ(sales[0][1], "5454545454545454");
    EXPECT_EQ(sales[0][2], "1230");
    EXPECT_EQ(sales[0][3], "25.00");
}

// Up steps back to the previous item to enter, whose text is typed again
// over what it held: from the expiry the account, and from the amount, which
// follows a filled expiry, the card from its account on. The sale goes out
// with the card typed the second time.
struct UpKeyCase {
    const char* what;
    const char* keys;  // after the run's letter
};

class ConsoleUpKey : public ConsoleModeRun, public ::testing::WithParamInterface<UpKeyCase> {};

TEST_P(ConsoleUpKey, StepsBackAndTheEarlierItemIsTypedAgain) {
    WriteLines(input, {"\"C1\",\"4111111111111111\",\"123099\",\"\""});
    RunConsole(std::string("E") + GetParam().keys);
    const std::vector<BatchValues> sales = Records("C1");
    ASSERT_EQ(sales.size(), 1u) << LogsAndTraces();
    EXPECT_EQ(sales[0][1], "5454545454545454");
    EXPECT_EQ(sales[0][2], "1230");
    EXPECT_EQ(sales[0][3], "25.00");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleUpKey,
    ::testing::Values(UpKeyCase{"from_the_expiry", "\r\x80H5454545454545454\r\r25.00\r"},
                      UpKeyCase{"from_the_amount", "\r\r9\x80H5454545454545454\r1230\r25.00\r"}),
    [](const ::testing::TestParamInfo<UpKeyCase>& i) { return std::string(i.param.what); });

// With the pre-dial set up, a return entered on the console opens the host
// line ahead of its last items ("CS1S"); a sale does not, since it refers to
// no earlier transaction of its card (the account check marks it, slot 93),
// nor at its hand-over ("CS" before "2 "): the authorization opens the line
// as for any sale. Both are authorized once.
struct PreDialCase {
    const char* what;
    const char* code;
    int ahead;       // "CS1S": opened ahead by the entry
    int atHandOver;  // "CS2 ": opened at the hand-over
};

class ConsolePreDial : public ConsoleModeRun, public ::testing::WithParamInterface<PreDialCase> {};

TEST_P(ConsolePreDial, OnlyATransactionThatRefersToAnEarlierOneOpensTheLineAhead) {
    const PreDialCase& c = GetParam();
    WriteLines(input, {"\"" + std::string(c.code) + "\",\"4111111111111111\",\"123099\",\"\""});
    ProcStoreNum(-1, PreDialFlag);
    RunConsole("E\r\r25.00\r");
    const std::vector<BatchValues> stored = Records(c.code);
    ASSERT_EQ(stored.size(), 1u) << LogsAndTraces();
    EXPECT_EQ(stored[0][3], "25.00");
    EXPECT_EQ(Count("PGMS$CS1S"), c.ahead);
    EXPECT_EQ(Count("PGMS$CS2 "), c.atHandOver);
}

INSTANTIATE_TEST_SUITE_P(Codes, ConsolePreDial,
                         ::testing::Values(PreDialCase{"sale", "C1", 0, 0},
                                           PreDialCase{"return", "C3", 1, 0}),
                         [](const ::testing::TestParamInfo<PreDialCase>& i) {
                             return std::string(i.param.what);
                         });

// ---- The console's direct request ------------------------------------------------

// A menu of one entry is a direct request: the transaction of its entry (the
// record file's sale "S1", code C1) is entered on the console from an empty
// form and, once every item is in, checked as the complete request it is and
// sent. Under automatic entry (start switch "-A") nobody types: the entry is
// typed ahead from the next line of the processor's sample file, a credit
// card's swipe standing for its account and expiry, then the amount.
// Without it the clerk's keys type the card, swiped or typed: a typed card
// is routed as a swiped one (its account check builds the entry methods, so
// its amount is entered too, and the demonstration merchant takes it
// without an expiry, "2222"), and a swiped card's expiry comes from its
// tracks. The sale is sent and approved once, and no log, trace or status
// line shows the card number.
const std::string kDemoSwipe =
    "%B4111111111111111^DEMO/VISA^3012101000000000?;4111111111111111=3012101000000000?";

struct SaleCase {
    const char* what;
    const char* switches;
    std::string keys;
    size_t stored;       // sales in the batch: none is written under automatic entry
    const char* expiry;  // of the stored sale (a swipe's reduced tracks follow it)
};

class ConsoleSale : public ConsoleModeRun, public ::testing::WithParamInterface<SaleCase> {
  protected:
    void Prepare() override {
        switches = GetParam().switches;
        WriteLines(File("SAMPLE.DEM"), {"\"VISA\",\"DEMO/VISA\",\"" + kDemoSwipe + "\",\"12.34\""});
    }
};

TEST_P(ConsoleSale, IsEnteredSentAndApprovedOnce) {
    const SaleCase& c = GetParam();
    std::vector<std::vector<std::string>> rows = test::MenuRows();
    const char sale = static_cast<char>('0' + rows.size());
    rows.push_back({std::string(1, sale) + " |SALE|", "S1|A:C1 020000,ACT EXP AMT|"});
    test::StoreMenuRows(rows);
    RunConsole(c.keys, -1, sale);
    const std::string log = LogsAndTraces();
    EXPECT_EQ(Count(" AUTH"), 1) << log;
    EXPECT_EQ(Count(" AUTH-1 "), 1);
    EXPECT_EQ(Count("RESPONSE:Y"), 1);
    EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
    for (const std::string& s : ModeStatuses())
        EXPECT_EQ(s.find("4111111111111111"), std::string::npos) << s;
    const std::vector<BatchValues> sales = Records("C1");
    ASSERT_EQ(sales.size(), c.stored);
    if (c.stored == 0) return;
    EXPECT_EQ(sales[0][1], "4111111111111111");
    EXPECT_EQ(sales[0][2].substr(0, 4), c.expiry);
    EXPECT_EQ(sales[0][3], "12.34");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleSale,
    ::testing::Values(SaleCase{"typed_ahead", "-D -A", "", 0, ""},
                      SaleCase{"swiped", "-D", kDemoSwipe + "\r12.34\r\r\r\r", 1, "3012"},
                      SaleCase{"typed", "-D", "4111111111111111\r12.34\r\r\r\r", 1, "2222"}),
    [](const ::testing::TestParamInfo<SaleCase>& i) { return std::string(i.param.what); });

// ---- The operation menu ---------------------------------------------------------

// Automatic entry (start switch "-A"): the menu types its own keys, and the
// console's run goes from entry to entry of the main menu: the sale's entry
// ("S1") leads to a menu of its own, which has no entries and is left again,
// and the void's entry ("V1") is the run mode of a list file, a file-driven
// run, which ends at once under automatic entry. Nothing ever waits for a
// key: the loop ends at its bound of steps without progress. The run takes
// place in a child process under an alarm, so that a menu that never
// returns fails the test instead of hanging it.
class AutomaticEntryRun : public ConsoleModeRun {
  protected:
    void Prepare() override { switches = "-D -A"; }
};

TEST_F(AutomaticEntryRun, TheMenuWalksItsEntriesAndTheLoopEnds) {
    ASSERT_EQ(ProcFetchNum(NoFileWrite), -1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(60);  // only a run that never ends gets this far
        RunConsole("", -1, '0');
        ::_exit(ProcFetch(AnswerText) == kQueueNeverEndedText ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::string log = LogsAndTraces();
    const size_t sale = log.find("Menu entry chosen: S1");
    ASSERT_NE(sale, std::string::npos) << log.substr(0, 4000);
    const size_t list = log.find("Menu entry chosen: V1", sale);
    ASSERT_NE(list, std::string::npos);
    EXPECT_NE(log.find("Run ended under automatic entry", list), std::string::npos);
    EXPECT_TRUE(Records("C1").empty());
}

// The modes' entry of the main menu is protected by a password (the MENU
// cell names message 990, which holds it, and the setup protects entries):
// the right password opens the modes' menu and the inbound file's run, a
// wrong one is refused and nothing runs. The typed text appears in no log,
// trace or status line.
struct MenuPasswordCase {
    const char* what;
    const char* typed;
    size_t sales;
};

class ProtectedModes : public ConsoleModeRun,
                       public ::testing::WithParamInterface<MenuPasswordCase> {
  protected:
    void Prepare() override {
        std::ofstream(File("NORVALEX.MSH"), std::ios::app) << "990,\"Op3nS3same\"\r\n";
    }
};

TEST_P(ProtectedModes, OnlyTheRightPasswordOpensTheEntry) {
    const MenuPasswordCase& c = GetParam();
    int32_t n = -990;
    MenuText(n, 0, modesEntry);
    ProcStoreNum(-1, EntryConfirm);
    WriteLines(input, {"\"C1\",\"4111111111111111\",\"1230\",\"10.00\""});
    // End: the last entry of the main menu, the modes'; Enter; the
    // password; then "E" on the modes' menu.
    RunConsole("\x80O\r" + std::string(c.typed) + "\rE", -1, '0');
    EXPECT_EQ(Records("C1").size(), c.sales) << LogsAndTraces();
    EXPECT_EQ(Shown("Password:"), 1);
    const std::string log = LogsAndTraces();
    EXPECT_EQ(log.find(c.typed), std::string::npos);
    for (const std::string& s : ModeStatuses()) EXPECT_EQ(s.find(c.typed), std::string::npos) << s;
    EXPECT_EQ(log.find("Menu entry password refused") != std::string::npos, c.sales == 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, ProtectedModes,
                         ::testing::Values(MenuPasswordCase{"right", "Op3nS3same", 1},
                                           MenuPasswordCase{"wrong", "Op3nS3samf", 0}),
                         [](const ::testing::TestParamInfo<MenuPasswordCase>& i) {
                             return std::string(i.param.what);
                         });

// ---- Table runs -----------------------------------------------------------------

// The list of data tables (NVXDATAB.TBL in the program directory) offers
// each table with its name and headings; "yes" opens it. The table's
// records are entered from their second field: a change takes the line's
// place, Tab keeps the rest of a record as it is, ESC ends the walk. The
// clerk is then asked to repeat a record with the same fields: "yes" gives a
// new record with the fields of the last one, entered from its first field
// and added at the end; "no" ends the run.
class TableRun : public ConsoleModeRun {
  protected:
    void Prepare() override {
        list = File("NVXDATAB.TBL");
        table = File("NVXDATAB.CLR");
        WriteLines(list, {"\"EUC\",\"Conversion rate\"", "\"CLR\",\"Code\",\"Colour\",\"Shade\""});
        WriteLines(table, kColours);
    }
    const std::vector<std::string> kColours = {
        "\"R\",\"Red\",\"Dark\"", "\"G\",\"Green\",\"Light\"", "\"B\",\"Blue\",\"Sky\""};
    // "m": the rate table no, the colours yes; "R" passed with Tab, "G"
    // becomes "Lime", ESC on "B"; a repeat of "B" as "W" ("White"); no more.
    const std::string kEditKeys = "mNY\tLime" + kModeDelete + "\t" + kModeEsc + "YW\rWhite\r\rN";
    const std::vector<std::string> kEdited = {"\"R\",\"Red\",\"Dark\"", "\"G\",\"Lime\",\"Light\"",
                                              "\"B\",\"Blue\",\"Sky\"", "\"W\",\"White\",\"Sky\""};
    std::string list;
    std::string table;
};

TEST_F(TableRun, TheChosenTableIsEditedAndARecordRepeated) {
    const std::string listBefore = test::ReadFile(list);
    RunConsole(kEditKeys);
    EXPECT_EQ(Lines(table), kEdited) << LogsAndTraces();
    EXPECT_EQ(test::ReadFile(list), listBefore);
    EXPECT_EQ(Shown("Accept answer?(Y/N)"), 2);
    EXPECT_EQ(Shown("CLR Code Colour Shade"), 1);
    EXPECT_EQ(Shown("Repeat with same fields?(Y/N)"), 2);
    EXPECT_EQ(Count("Table chosen:CLR"), 1);
    EXPECT_EQ(Count("Table record kept:"), 2);
    EXPECT_EQ(Count("Table run ended:"), 1);
    EXPECT_TRUE(test::CopiesLeftBeside(table).empty());
    EXPECT_TRUE(Records("C1").empty());
    // The table's records now read so for the engine's other readers.
    struct stat st {};
    ASSERT_EQ(::stat(table.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Without anyone at the console no table is offered, nothing is walked and
// both files stay as they were; so do they when the clerk passes every
// record with Enter and answers the repeat with "no".
TEST_F(TableRun, NothingChangesWithoutAChange) {
    const std::string listBefore = test::ReadFile(list), tableBefore = test::ReadFile(table);
    RunConsole("m", 0);
    EXPECT_EQ(Count("Table run without anyone at the console"), 1);
    RunConsole("mNY\r\r\r\r\r\rN");
    EXPECT_EQ(Shown("Repeat with same fields?(Y/N)"), 1);
    EXPECT_EQ(test::ReadFile(list), listBefore);
    EXPECT_EQ(test::ReadFile(table), tableBefore);
    EXPECT_EQ(Count("Table record kept:"), 0);
}

// A table the list names that does not exist yet is begun empty: the
// repeat gives an empty record of the table's form, which becomes its first
// line.
TEST_F(TableRun, ANewTableTakesItsFirstRecord) {
    const std::string rates = File("NVXDATAB.EUC");
    ASSERT_FALSE(std::filesystem::exists(rates));
    RunConsole("mYY1.95583\r\rN");
    EXPECT_EQ(Lines(rates), std::vector<std::string>{"\"1.95583\""}) << LogsAndTraces();
}

// Killed at each step of the run, the table is either as it was or holds
// each record kept once, whole; no copy file is left beside it, and a run
// without the console after it changes nothing.
struct TableKillCase {
    const char* what;
    ModeKillPoint at;
    size_t kept;  // records of the walk that reached the file
};

class KilledTableRun : public TableRun, public ::testing::WithParamInterface<TableKillCase> {};

TEST_P(KilledTableRun, TheTableHoldsWhatWasKeptOnce) {
    const TableKillCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(RunKilledAt(c.at, kEditKeys));
    std::vector<std::string> expected = kColours;
    if (c.kept >= 1) expected[1] = kEdited[1];
    if (c.kept >= 2) expected.push_back(kEdited[3]);
    EXPECT_EQ(Lines(table), expected);
    EXPECT_TRUE(test::CopiesLeftBeside(table).empty());
    RunConsole("m", 0);
    EXPECT_EQ(Lines(table), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KilledTableRun,
    ::testing::Values(TableKillCase{"entered_first", {TableRecordEntered, 1}, 0},
                      TableKillCase{"written_first", {TableRecordWritten, 1}, 1},
                      TableKillCase{"entered_repeat", {TableRecordEntered, 2}, 1},
                      TableKillCase{"written_repeat", {TableRecordWritten, 2}, 2}),
    [](const ::testing::TestParamInfo<TableKillCase>& i) { return std::string(i.param.what); });

// The card ranges ("t"): a range edited on the console is written into the
// card-range file, and the engine identifies cards by the file as it now
// stands.
class CardRangeRun : public ConsoleModeRun {
  protected:
    void Prepare() override {
        ranges = File("NORVALEX.BIN");
        WriteLines(
            ranges,
            {"\"BT\",\"Visa\",\"VISA\",\"VI\",\"01\",\"00\",\"00\",\"0\",\"C\",\"D\",\"0\",\"4\","
             "\"4999999999999999999\",\"VISA\",\"0\",\"\",\"\",\"\"",
             "\"BT\",\"Mastercard\",\"MASTERCARD\",\"MC\",\"02\",\"00\",\"00\",\"0\",\"C\",\"D\","
             "\"0\",\"51\",\"5599999999999999\",\"MASTERCARD\",\"0\",\"\",\"\",\"\""});
    }
    std::string CardName(const std::string& account) {
        ProcStoreNum(0, AccountField);
        PutField(account, 0);
        std::string none;
        IdentifyCard(none);
        return ProcFetch(nvx::CardName);
    }
    std::string ranges;
};

TEST_F(CardRangeRun, AnEditedRangeIsWrittenAndTakenAtOnce) {
    ASSERT_EQ(CardName("4111111111111111"), "VISA");
    const std::vector<std::string> before = Lines(ranges);
    // The hot key is "T": a small "t" moves the console's screen.
    RunConsole("TVISA CARD\t" + kModeEsc + "N");
    const std::vector<std::string> after = Lines(ranges);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after[0].find("\"Visa\",\"VISA CARD\",\"VI\""), std::string::npos) << after[0];
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(Count("Card ranges read again:"), 1);
    EXPECT_EQ(CardName("4111111111111111"), "VISA CARD");
    EXPECT_EQ(CardName("5454545454545454"), "MASTERCARD");
}

// The form file ("F"): begun with its date line when missing (a form file
// without a record has nothing to repeat: message 168), and its records
// entered and repeated like a table's.
class FormFileRun : public ConsoleModeRun {
  protected:
    void Prepare() override { form = File("NORDEMOY.FRC"); }
    std::string form;
};

TEST_F(FormFileRun, IsBegunWithItsDateLine) {
    RunConsole("FN");
    const std::vector<std::string> lines = Lines(form);
    ASSERT_EQ(lines.size(), 1u);
    BatchValues v;
    ASSERT_TRUE(ParseBatchLine(lines[0], v));
    EXPECT_EQ(v[0], ProcFetch(CurrentDate));
    EXPECT_EQ(Shown(MessageText(168)), 1);
}

TEST_F(FormFileRun, ARecordIsEnteredAndRepeated) {
    WriteLines(form, {"\"03-05-2003\",\"10:05:09\"",
                      "\"C4\",\"4111111111111111\",\"1230\",\"25.00\",\"\""});
    RunConsole("F\r30.00\tY\r\r45.00\tN");
    EXPECT_EQ(Lines(form),
              (std::vector<std::string>{"\"03-05-2003\",\"10:05:09\"",
                                        "\"C4\",\"4111111111111111\",\"1230\",\"30.00\",\"\"",
                                        "\"C4\",\"4111111111111111\",\"1230\",\"45.00\",\"\""}))
        << LogsAndTraces();
    EXPECT_TRUE(Records("C4").empty());
}

}  // namespace
