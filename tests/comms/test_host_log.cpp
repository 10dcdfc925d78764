// The host message log: one line per message in a file per day and
// merchant (or a named file), switched off or on by slot 403, messages with
// NUL bytes written readable, card numbers masked, and a log that cannot be
// written reported without stopping the transaction.
#include <gtest/gtest.h>

#include <filesystem>

#include "comms/comms.h"
#include "core/clock_services.h"
#include "core/engine_reset.h"
#include "core/slots.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/file_contents.h"
#include "support/shipped_messages.h"
#include "support/temp_dir.h"

namespace {

using namespace nvx;

// Each test starts from a reset engine with a fixed date, so the daily file name is known in
// advance: 03-05-2003 gives N030305, that is year, month, day.
class HostLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock);
        ResetEngineForTests();
        test::UseShippedMessages(dir);
        ProcStore("03-05-2003", CurrentDate);
        // Merchant index picks a character here: index 0 finds the blank and its file gets the
        // letter C, index 1 finds D.
        ProcStore(" D", MerchantLetters);
        ProcStoreNum(2, DebugMode);
    }
    // The clock is a member of the fixture, so its pointer must be withdrawn before the fixture is
    // destroyed.
    void TearDown() override {
        ResetEngineForTests();
        platform::SetClock(nullptr);
    }
    // The last letter of the extension follows the operating mode: G for mode 0, H for mode 1, as
    // in N030305D.LOH.
    std::string Daily(const std::string& letter, const char* mode) {
        return test::ReadFile(dir.file("N030305" + letter + ".LO" + mode));
    }

    test::TempDir dir;
    // Read as Unix seconds this is 10:05:09 UTC on 5 March 2003, the same day as the CurrentDate
    // stored in SetUp.
    platform::ManualClock clock{1046858709};
};

TEST_F(HostLogTest, LinesOfTheDailyLogByMerchantModeAndProcessor) {
    struct LogCase {
        const char* label;
        std::string text;
        int32_t processor;
        int32_t merchant;
        int32_t mode;  // operating mode
        const char* letter;
        const char* suffix;
        std::string line;
    };
    // A NUL in a plain literal would end the text when it is converted to std::string, so it is
    // joined in as a one-character string.
    const std::string nul(1, '\0');
    // A NUL before the last character turns the whole line into hexadecimal, while a single one at
    // the end is kept as it is. Processor P instead writes {NUL}, with a count for a run: two give
    // {NUL}[2]. Masking keeps the first six and last four digits and comes before the hexadecimal,
    // so the hidden digits appear as 2A, the code of the asterisk.
    const LogCase cases[] = {
        {"plain message", "REQUEST 1250", 'K', 0, 0, "C", "G", "REQUEST 1250"},
        {"second merchant letter", "REQUEST 1250", 'K', 1, 0, "D", "G", "REQUEST 1250"},
        {"training file", "REQUEST 1250", 'K', 1, 1, "D", "H", "REQUEST 1250"},
        {"NUL inside: hexadecimal", "AB" + nul + "C", 'K', 0, 0, "C", "G", "41420043"},
        {"NUL only at the end", "ABC" + nul, 'K', 0, 0, "C", "G", "ABC" + nul},
        {"NUL inside: card number hidden before the hexadecimal", "A" + nul + "4111111111111111", 'K', 0, 0, "C",
         "G", "4100" "343131313131" "2A2A2A2A2A2A" "31313131"},
        {"processor P, character 1", std::string("\x01", 1) + nul + nul + "REPLY", 'P', 0, 0, "C",
         "G", "\x01{NUL}[2]REPLY"},
        {"processor P, character 2", std::string("\x02", 1) + nul + "REPLY", 'P', 0, 0, "C", "G",
         "\x02{NUL}REPLY"},
        {"card number masked", "ACCT 4111111111111111 AMT", 'K', 0, 0, "C", "G",
         "ACCT 411111******1111 AMT"},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Most rows write to the same daily file and lines are appended, so old logs are removed
        // for the exact comparison below to see one line.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().find(".LO") != std::string::npos)
                std::filesystem::remove(e.path());
        ProcStoreNum(c.processor, ProcessorCode);
        ProcStoreNum(c.merchant, MerchantIndex);
        ProcStoreNum(c.mode, OperatingMode);
        WriteHostLog(c.text, 0);
        EXPECT_EQ(Daily(c.letter, c.suffix), c.line + "\r\n");
    }
}

TEST_F(HostLogTest, SwitchDecidesWhetherAndHowLinesAreWritten) {
    ProcStoreNum(0, MerchantIndex);
    // 99 suppresses the line although SetUp left DebugMode at 2; the next write is suppressed with
    // both the switch and DebugMode at 0. The one file check covers both.
    ProcStoreNum(99, HostLogSwitch);
    WriteHostLog("MESSAGE", 0);
    ProcStoreNum(0, HostLogSwitch);
    ProcStoreNum(0, DebugMode);
    WriteHostLog("MESSAGE", 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("N030305C.LOG")));
    // With 2 the line is written even though DebugMode is still 0, and the time is put in front of
    // it.
    ProcStoreNum(2, HostLogSwitch);
    WriteHostLog("MESSAGE", 0);
    EXPECT_EQ(Daily("C", "G"), TimeText() + " MESSAGE\r\n");
    // A second argument of 3 writes no message but sets the switch to 99, the value that
    // suppressed the first write.
    WriteHostLog("", 3);
    EXPECT_EQ(ProcFetchNum(HostLogSwitch), 99);
}

TEST_F(HostLogTest, NamedLogIsCreatedOrTakenAndGetsTheLines) {
    // The old content shows that argument 1 empties an existing file, whereas argument 2 further
    // down keeps it and appends.
    test::WriteFile(dir.file("HOST.LOG"), "old\r\n");
    WriteHostLog("HOST.LOG", 1);
    EXPECT_EQ(ProcFetchNum(HostLogSwitch), -1);
    EXPECT_EQ(test::ReadFile(dir.file("HOST.LOG")), "");
    WriteHostLog("ONE", 0);
    WriteHostLog("TWO", 0);
    EXPECT_EQ(test::ReadFile(dir.file("HOST.LOG")), "ONE\r\nTWO\r\n");
    test::WriteFile(dir.file("OTHER.LOG"), "kept\r\n");
    WriteHostLog("OTHER.LOG", 2);
    WriteHostLog("THREE", 0);
    EXPECT_EQ(test::ReadFile(dir.file("OTHER.LOG")), "kept\r\nTHREE\r\n");
}

TEST_F(HostLogTest, LogThatCannotBeWrittenIsReportedAndTheRequestGoesOn) {
    WriteHostLog("no-such-dir/x/HOST.LOG", 1);
    WriteHostLog("MESSAGE", 0);
    // The failure is looked for in the DBG file, and FileErrorText must stay without an I/O error.
    const std::string log = test::ReadFile(dir.file("DBG"));
    EXPECT_NE(log.find("Host message log not written"), std::string::npos) << log;
    EXPECT_EQ(ProcFetch(FileErrorText).find("I/O error"), std::string::npos);
}

TEST_F(HostLogTest, RecordIsAppendedToANamedFile) {
    ProcStore("C1", RequestText);
    PutField("ONE", 0);
    PutField("TWO", 1);
    AppendRecordToFile("RECORDS.TXT");
    AppendRecordToFile("RECORDS.TXT");
    const std::string content = test::ReadFile(dir.file("RECORDS.TXT"));
    EXPECT_EQ(content.find("\"C1\",\"ONE\",\"TWO\""), 0u) << content;
    // Searching from position 1 skips the record at the start, so a match proves that the second
    // call appended instead of overwriting.
    EXPECT_NE(content.find("\"C1\",\"ONE\",\"TWO\"", 1), std::string::npos);
}

}  // namespace
