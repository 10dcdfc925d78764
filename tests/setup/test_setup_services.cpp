/*
 * Drives the setup services one by one against files in the test's directory: option letters, file
 * name switches, the schedule file, the daily batch rollover and the training answers. Inputs and
 * results pass largely through the engine's global slots, so values must be stored before each
 * call and helpers leave their own values behind. The rollover tests build records with
 * WrittenRecord, write them as a batch, run the rollover, then compare the batch with its stored
 * form and list the archive with ReadBack. The clock is fixed because batch dates, archive names
 * and approval codes follow it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/dispatcher.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "setup/setup.h"
#include "support/engine_dir_test.h"
#include "support/local_time.h"
#include "support/stored_records.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
const fs::path kSetupServicesFixtures = fs::path(NVX_TEST_SOURCE_DIR) / "fixtures" / "settings";

class SetupServices : public test::EngineDirTest {
protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        // Half past six in the morning is what the training answers later show as 063000, and the
        // 5th of March is the new date of the rolled batches.
        clock_.SetWall(test::LocalSeconds(2003, 3, 5, 6, 30));
        nvx::ProcStore(dir_.path() + "/", nvx::DataDir);
        nvx::ProcStore(dir_.path() + "/NORVALEX.", nvx::DataPath);
        nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
        ASSERT_EQ(nvx::MessageText(0).find("MSG"), std::string::npos);
        nvx::ProcStore("Y", nvx::YesLetter);
        nvx::ProcStore("N", nvx::NoLetter);
    }
    // A missing file gives an empty list, the same as a file without lines, so tests that care
    // about the difference check for the file itself.
    std::vector<std::string> Lines(const std::string& name) {
        return platform::ReadLines(dir_.file(name)).value_or(std::vector<std::string>{});
    }
};

// Both arguments are read and written. A known letter sets the number, so "X" gives 3 and "NY"
// gives 0 by its first letter while its text stays. An empty letter is filled from the number, so
// 2 gives "B". The two directions are not mirror images: 3 gives "?", not "X". With an empty
// letter and 99 the result is "Y" and 1, but an unknown letter such as "Q" leaves both as they
// were.
TEST(OptionLetterCodeTest, ConvertsBothWays) {
    struct Case {
        std::string in;
        int32_t number;
        std::string outLetter;
        int32_t outNumber;
    } cases[] = {
        {"J", 99, "Y", 1}, {"S", 99, "Y", 1}, {"", 99, "Y", 1}, {"Q", 99, "Q", 99},
        {"X", 99, "X", 3}, {"NY", 99, "NY", 0}, {"", 3, "?", 3}, {"", -1, "L", -1}, {"", 2, "B", 2},
    };
    for (const auto& c : cases) {
        std::string letter = c.in;
        int32_t n = c.number;
        nvx::OptionLetterCode(letter, n);
        EXPECT_EQ(letter, c.outLetter) << c.in << " " << c.number;
        EXPECT_EQ(n, c.outNumber) << c.in << " " << c.number;
    }
}

TEST_F(SetupServices, OverrideFileNameTakesSwitchValues) {
    nvx::ProcStoreNum('-', nvx::RunMode);
    struct Case {
        std::string start;
        std::string name;
        int32_t letter;
        std::string want;
    } cases[] = {
        {"-PMYSET -QREC.DAT", "NORVALEX.SET", 'P', "MYSET.SET"},
        {"-PMYSET -QREC.DAT", "NORVALEX.REC", 'Q', "REC.DAT"},
        {"-pmyset", "NORVALEX.SET", 'P', "myset.SET"},
        {"-E/my dir -L/data", "", 'E', "/my dir"},
        {"-E/my dir -L/data", "", 'L', "/data"},
        {"-D", "NORVALEX.SET", 'P', "NORVALEX.SET"},
        {"-P -D", "NORVALEX.SET", 'P', ".SET"},
    };
    for (const auto& c : cases) {
        nvx::SetEngineDataPath(c.start);
        // The switches are stored in capitals beside the start text as typed. The "-pmyset" case
        // needs both: the small p must be found, yet the value must keep its small letters.
        nvx::ProcStore(nvx::UpperText(c.start), nvx::SwitchText);
        std::string name = c.name;
        nvx::OverrideFileName(name, c.letter);
        EXPECT_EQ(name, c.want) << c.start;
    }
}

// With m at 1 the call enters the named file in the schedule. BBB.SET lands between AAA.SET and
// CCC.SET, and the line too short to be an entry is kept in its place instead of ending the list.
TEST_F(SetupServices, ScheduleShortLineKeepsEveryLaterLine) {
    ASSERT_TRUE(platform::WriteFileAtomic(dir_.file("NORVALEX.SCH"),
                                          "07-30704AAA.SET\nshort\n07-30704CCC.SET\n07-30704DDD.SET\n"));
    nvx::ProcStoreNum(7, nvx::SettleHour);
    nvx::ProcStoreNum(-3, nvx::ScheduleOption);
    int32_t m = 1, a = 0, b = 0, c = 0;
    std::string key = "BBB.SET";
    nvx::ScheduleFile(m, key, a, b, c);
    EXPECT_EQ(Lines("NORVALEX.SCH"),
              (std::vector<std::string>{"07-30704AAA.SET", "short", "07-30704BBB.SET", "07-30704CCC.SET",
                                        "07-30704DDD.SET"}));
    // With m at 4 the call looks up the entry that follows the given name, whatever its case:
    // "ccc.set" leads to DDD.SET. The numbers of that entry come back through the arguments, 7 in
    // m and -3 in a.
    m = 4;
    key = "ccc.set";
    nvx::ScheduleFile(m, key, a, b, c);
    EXPECT_EQ(key, "DDD.SET");
    EXPECT_EQ(m, 7);
    EXPECT_EQ(a, -3);
}

// The numbers of an entry keep their two places whatever the settings hold,
// the smallest and the largest number included.
TEST_F(SetupServices, ScheduleEntryOfExtremeNumbers) {
    // An entry starts with eight characters of two-place numbers: the hour, the option, the hour
    // again and one more. A number too wide for its place keeps its last two digits, or its sign
    // and last digit, so INT32_MAX gives 47 and INT32_MIN gives -8.
    struct Case {
        int32_t hour, option;
        const char* numbers;
    } cases[] = {
        {INT32_MIN, INT32_MAX, "-847-8"},
        {INT32_MAX, INT32_MIN, "47-847"},
        {-1, 0, "-100-1"},
    };
    for (const Case& c : cases) {
        // Each case begins without a schedule file, so the single line found below is its own
        // entry.
        std::filesystem::remove(dir_.file("NORVALEX.SCH"));
        nvx::ProcStoreNum(c.hour, nvx::SettleHour);
        nvx::ProcStoreNum(c.option, nvx::ScheduleOption);
        int32_t m = 1, a = 0, b = 0, cc = 0;
        std::string key = "X.SET";
        nvx::ScheduleFile(m, key, a, b, cc);
        const std::vector<std::string> lines = Lines("NORVALEX.SCH");
        ASSERT_EQ(lines.size(), 1u) << c.hour;
        EXPECT_EQ(lines[0].substr(0, 6), c.numbers) << c.hour;
        // Eight characters of numbers and the five of X.SET make 13; a number that outgrew its two
        // places would push the name out of position.
        EXPECT_EQ(lines[0].size(), 13u) << lines[0];
        EXPECT_EQ(lines[0].substr(8), "X.SET") << lines[0];
    }
}

// Entering a settings file whose entry is already as it would be written
// leaves the schedule file alone (the same file, not a rewritten copy); a
// changed entry rewrites it.
TEST_F(SetupServices, UnchangedScheduleIsNotRewritten) {
    nvx::ProcStoreNum(7, nvx::SettleHour);
    nvx::ProcStoreNum(-3, nvx::ScheduleOption);
    // The arguments are made afresh for each call because ScheduleFile writes results into them.
    auto enter = [] {
        int32_t m = 1, a = 0, b = 0, c = 0;
        std::string key = "ABC.SET";
        nvx::ScheduleFile(m, key, a, b, c);
    };
    // The inode number tells whether the file was replaced by a new one, which its contents cannot
    // show when they are equal. A failed stat gives 0, which the check after the first call rules
    // out.
    auto inode = [this] {
        struct stat st {};
        return ::stat(dir_.file("NORVALEX.SCH").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    enter();
    EXPECT_EQ(Lines("NORVALEX.SCH"), (std::vector<std::string>{"07-30704ABC.SET"}));
    const auto first = inode();
    ASSERT_NE(first, 0u);
    enter();
    EXPECT_EQ(inode(), first);
    // Only the option changes, from -3 to 1, so the entry goes from 07-30704 to 07010704 and the
    // file has to be written again.
    nvx::ProcStoreNum(1, nvx::ScheduleOption);
    enter();
    EXPECT_NE(inode(), first);
    EXPECT_EQ(Lines("NORVALEX.SCH"), (std::vector<std::string>{"07010704ABC.SET"}));
}

// A stored transaction as the record writer writes it into a batch file: the
// code and fields 0 to 20 on one line, the extension (status included) on
// the next.
std::string WrittenRecord(const std::string& code, const std::string& account, const std::string& status) {
    // The slots are cleared first so that nothing of an earlier record gets into this one. The
    // caller gets the text only and writes the batch itself, but the slots keep this record's
    // values afterwards, the request code included.
    nvx::ClearFieldSlots();
    nvx::ProcStore(code, nvx::RequestText);
    for (int i = 0; i < 21; ++i) nvx::PutField("F" + std::to_string(i), i);
    // This must follow the loop, which has just put "F2" in field 2.
    nvx::PutField(account, 2);
    nvx::ProcStore("03-04-2003", nvx::TxnDate);
    nvx::ProcStore("10:00:00", nvx::TxnTime);
    nvx::ProcStore("APPROVED", nvx::ResponseText);
    nvx::ProcStore(status, nvx::TxnStatus);
    nvx::ProcStore("17", nvx::SequenceNumber);
    return nvx::RequestRecordText(-1, 0);
}

// The records of a file as the record reader gives them back: code, field 2
// and status.
std::vector<std::string> ReadBack(const std::string& path) {
    // Each pass overwrites the request slots with the record just read, so a test that needs its
    // own request values must store them after calling this.
    std::vector<std::string> out;
    for (;;) {
        int32_t ended = 0;
        // The same path is passed each time and the reader moves on one record per call, setting
        // ended to a non-zero value when there are no more.
        nvx::ReadRequestRecord(path, nvx::kSplitExtension, ended);
        if (ended != 0) break;
        // A code that still begins with a quote does not belong to a record, so it is left out of
        // the list.
        if (nvx::ProcFetch(nvx::RequestText).rfind("\"", 0) == 0) continue;
        out.push_back(nvx::ProcFetch(nvx::RequestText) + " " + nvx::GetField(2) + " " + nvx::ProcFetch(nvx::TxnStatus));
    }
    int32_t f = 0;
    std::string none;
    nvx::ReadFileLine(std::string(), f, none);
    return out;
}

// In this mode the C1 records, approved or declined, move to the archive and the C4 and CA records
// stay in the batch. The archive ending is the last digit of the year and the two digits of the
// month: March 2003 gives .303.
TEST_F(SetupServices, RolloverKeepsPendingAndArchivesFinishedAcrossDayAndMonth) {
    nvx::ProcStore("03-05-2003", nvx::CurrentDate);
    nvx::ProcStore("NORDEMO", nvx::BatchBase);
    nvx::ProcStoreNum(-1, nvx::ScrambleArchive);
    // Records as an earlier version wrote them, in clear; the rollover
    // writes back the ones it keeps with their accounts scrambled.
    const std::string sale = WrittenRecord("C1", "4111111111111111", "AAP1234");
    const std::string declined = WrittenRecord("C1", "5500000000000004", "NDECLINED");
    const std::string pending = WrittenRecord("C4", "378282246310005", "AAP6543");
    const std::string later = WrittenRecord("CA", "6011000990139424", "C");
    // Across a day: from the 4th of March to the 5th.
    ASSERT_TRUE(platform::WriteFileAtomic(dir_.file("NORDEMOC.000"), "\"03-04-2003\"\n" + sale + declined + pending + later));
    nvx::ProcStore("X9", nvx::RequestText);
    nvx::DailyFileRollover(-1, "NORDEMOC.000");
    // The request being served kept its code.
    EXPECT_EQ(nvx::ProcFetch(nvx::RequestText), "ED");
    // The records went in with clear accounts, so the expected text is passed through
    // StoredFormBatch to get the form in which the rollover writes them back.
    EXPECT_EQ(platform::ReadWholeFile(dir_.file("NORDEMOC.000")).value_or(""), "\"03-05-2003\"\n" + test::StoredFormBatch(pending + later));
    EXPECT_EQ(ReadBack(dir_.file("NORDEMOC.303")),
              (std::vector<std::string>{"C1 4111111111111111 AAP1234", "C1 5500000000000004 NDECLINED"}));
    // The archive keeps the accounts scrambled.
    const std::string archive = platform::ReadWholeFile(dir_.file("NORDEMOC.303")).value_or("");
    // ReadBack gives clear accounts, so only the raw bytes of the archive can show that they are
    // scrambled on disk.
    EXPECT_EQ(archive.find("4111111111111111"), std::string::npos) << archive;
    EXPECT_NE(archive.find("\"eE"), std::string::npos) << archive;
    EXPECT_EQ(nvx::ProcFetch(nvx::ArchiveExtension), ".303");

    // A "CA" goes too once slot 410 says so; a batch whose first line is a
    // record loses none.
    nvx::ProcStoreNum(1, nvx::CAPendingSwitch);
    nvx::ProcStoreNum(0, nvx::ScrambleArchive);
    // This batch has no date line, yet the rewritten file gets one, and its first record must not
    // be taken for a heading and dropped.
    ASSERT_TRUE(platform::WriteFileAtomic(dir_.file("NORDEMOC.000"), later + pending));
    nvx::DailyFileRollover(-1, "NORDEMOC.000");
    EXPECT_EQ(platform::ReadWholeFile(dir_.file("NORDEMOC.000")).value_or(""), "\"03-05-2003\"\n" + test::StoredFormBatch(pending));
    // The archive is added to, not replaced, so the CA record comes last, after the two C1 records
    // of the first rollover.
    EXPECT_EQ(ReadBack(dir_.file("NORDEMOC.303")).back(), "CA 6011000990139424 C");
    nvx::ProcStoreNum(0, nvx::CAPendingSwitch);

    // Across a month end: the 31st of March to the 1st of April.
    ASSERT_TRUE(platform::WriteFileAtomic(dir_.file("NORDEMOC.000"), "\"03-31-2003\"\n" + sale + pending));
    ASSERT_TRUE(platform::WriteFileAtomic(dir_.file("NORDEMTC.REC"), "\"C1\",\"F0\",\"F1\",\"F2\",\"F3\",\"F4\"\n"));
    // The clock moves to April while the batch still bears the 31st of March. The archive takes
    // its name from the new day, so the March sale is expected in .304.
    clock_.SetWall(test::LocalSeconds(2003, 4, 1, 9, 0));
    nvx::ProcStoreNum(2, nvx::ArchiveYears);
    // With two years kept, the rollover into April 2003 drops the archive of April 2001, whose
    // ending is .104.
    ASSERT_TRUE(platform::WriteFileAtomic(dir_.file("NORDEMOC.104"), "old\n"));
    nvx::DailyFileRollover(-1, "NORDEMOC.000");
    EXPECT_EQ(platform::ReadWholeFile(dir_.file("NORDEMOC.000")).value_or(""), "\"04-01-2003\"\n" + test::StoredFormBatch(pending));
    EXPECT_EQ(ReadBack(dir_.file("NORDEMOC.304")), (std::vector<std::string>{"C1 4111111111111111 AAP1234"}));
    EXPECT_FALSE(fs::exists(dir_.file("NORDEMOC.104")));
    auto year = Lines("NORDEMTC.REC");
    ASSERT_EQ(year.size(), 1u);
    auto v = nvx::setup::SplitQuotedLine(year[0]);
    // Value 0 is the code, so value 1 held F0. The change of month empties F0 and F2 and leaves F1
    // between them as it was.
    EXPECT_EQ(v[1], "");
    EXPECT_EQ(v[2], "F1");
    EXPECT_EQ(v[3], "");
}

// Modes 0 and 2 keep every record; mode 2 starts the batch file under today's
// date and removes its backup.
TEST_F(SetupServices, RolloverOfModeTwoKeepsEveryRecord) {
    // CurrentDate is not stored in this test, so the new heading date has to come from the clock.
    nvx::ProcStore("NORDEMO", nvx::BatchBase);
    const std::string sale = WrittenRecord("C1", "4111111111111111", "AAP1234");
    ASSERT_TRUE(platform::WriteFileAtomic(dir_.file("NORDEMOC.000"), "\"03-04-2003\"\n" + sale));
    nvx::DailyFileRollover(2, "NORDEMOC.000");
    EXPECT_EQ(platform::ReadWholeFile(dir_.file("NORDEMOC.000")).value_or(""), "\"03-05-2003\"\n" + test::StoredFormBatch(sale));
    EXPECT_FALSE(fs::exists(dir_.file("NORDEMOC.WRK")));
    // No record leaves the batch in this mode, so no archive may appear.
    EXPECT_FALSE(fs::exists(dir_.file("NORDEMOC.303")));
}

// The rollover takes a batch's records whatever the form of its lines: line
// ends with or without CR, blank lines between records, a last line without
// its end, and nothing after an end-of-file mark.
TEST_F(SetupServices, RolloverReadsEveryFormOfTheBatchLines) {
    nvx::ProcStore("NORDEMO", nvx::BatchBase);
    const std::string sale = WrittenRecord("C1", "4111111111111111", "AAP1234");
    const std::string declined = WrittenRecord("C1", "5500000000000004", "NDECLINED");
    const std::string pending = WrittenRecord("C4", "378282246310005", "AAP6543");
    const std::string records = sale + declined + pending;
    // The search resumes at the place of the erased text, so matches standing next to each other
    // are removed too.
    auto without = [](std::string text, const std::string& gone) {
        for (size_t at = text.find(gone); at != std::string::npos; at = text.find(gone, at))
            text.erase(at, gone.size());
        return text;
    };
    auto withLf = without(records, "\r");
    // Taking off the last character leaves the final record without its LF, as in a file cut short
    // at its end.
    auto lastUnended = withLf;
    lastUnended.pop_back();
    // All five forms hold the same three records, so the expected results below are the same for
    // each. The fourth has a further C1 record behind the end-of-file mark \x1a; if it were read,
    // it would show up in the batch or in the archive.
    const std::string forms[] = {
        records,
        withLf,
        "\r\n" + sale + "\r\n\n" + declined + "\n" + pending + "\n\n",
        records + "\x1a\"C1\",\"4111111111111111\",\"1249\",\"99.00\"\r\n",
        lastUnended,
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        ASSERT_TRUE(
            platform::WriteFileAtomic(dir_.file("NORDEMOC.000"), "\"03-04-2003\"\r\n" + form));
        nvx::DailyFileRollover(2, "NORDEMOC.000");
        EXPECT_EQ(platform::ReadWholeFile(dir_.file("NORDEMOC.000")).value_or(""),
                  "\"03-05-2003\"\n" + test::StoredFormBatch(records));
        // The first rollover rewrote the batch, so the form is laid down again for the second one.
        // The heading now ends in LF alone, where the first had CR and LF.
        ASSERT_TRUE(
            platform::WriteFileAtomic(dir_.file("NORDEMOC.000"), "\"03-04-2003\"\n" + form));
        // Archives are added to, so the records of the form before would otherwise still be
        // listed.
        fs::remove(dir_.file("NORDEMOC.303"));
        nvx::DailyFileRollover(-1, "NORDEMOC.000");
        EXPECT_EQ(platform::ReadWholeFile(dir_.file("NORDEMOC.000")).value_or(""),
                  "\"03-05-2003\"\n" + test::StoredFormBatch(pending));
        EXPECT_EQ(ReadBack(dir_.file("NORDEMOC.303")),
                  (std::vector<std::string>{"C1 4111111111111111 AAP1234",
                                            "C1 5500000000000004 NDECLINED"}));
    }
}

// The file is found under its small-letter name and rewritten under that same name. The last check
// needs a file system that tells case apart, as it makes sure that no second batch was made in
// capitals.
TEST_F(SetupServices, RolloverFindsTheBatchFileInAnyCase) {
    nvx::ProcStore("03-05-2003", nvx::CurrentDate);
    nvx::ProcStore("NORDEMO", nvx::BatchBase);
    ASSERT_TRUE(platform::WriteFileAtomic(dir_.file("nordemoc.000"), "\"03-04-2003\"\n"));
    nvx::DailyFileRollover(-1, "NORDEMOC.000");
    EXPECT_EQ(Lines("nordemoc.000"), (std::vector<std::string>{"\"03-05-2003\""}));
    EXPECT_FALSE(fs::exists(dir_.file("NORDEMOC.000")));
}

// A processor module for the tests: operation 4 leaves its result empty.
int gModuleCalls = 0;
// Only operation 4 is counted, so other calls to the module do not disturb the check of one call
// per answer.
void FakeModule() {
    if (nvx::ProcFetchNum(nvx::OpCode) == 4) ++gModuleCalls;
}

TEST_F(SetupServices, TrainingResponseApprovesOrDeclines) {
    // Registering gives back the module that was there before. Both are put back at the end, as
    // the registrations would otherwise outlast this test.
    nvx::ProcessorModule oldA = nvx::RegisterProcessorModule('A', &FakeModule);
    nvx::ProcessorModule oldT = nvx::RegisterProcessorModule('T', &FakeModule);
    // The last digit of the amount decides: 10.00 is approved, while 1, 3, 7 and 9 are declined,
    // the 9 only as long as keep9 is 0. An approval code given in <Apv> wins over the amount, so
    // 10.01 with AB1 is approved. The code fills six places, to the left for processor A ("AB1
    // ") and to the right for T ("   AB1"). Without one the code is the time, 063000, or 999999 in
    // debug mode 11.
    struct Case {
        std::string amount;
        std::string apv;
        int32_t keep9;
        int32_t debug;
        int32_t processor;
        std::string want;
        int32_t ok;
    } cases[] = {
        {"10.00", "", 0, 0, 'A', "063000 APPROVED", -1},
        {"10.01", "", 0, 0, 'A', "DECLINED - TRAINING", 0},
        {"10.03", "", 0, 0, 'A', "DECLINED - TRAINING", 0},
        {"10.07", "", 0, 0, 'A', "DECLINED - TRAINING", 0},
        {"10.09", "", 0, 0, 'A', "DECLINED - TRAINING", 0},
        {"10.09", "", 1, 0, 'A', "063000 APPROVED", -1},
        {"10.00", "", 0, 11, 'A', "999999 APPROVED", -1},
        {"10.01", "AB1", 0, 0, 'A', "AB1    APPROVED", -1},
        {"10.01", "AB1", 0, 0, 'T', "   AB1 APPROVED", -1},
    };
    for (const auto& c : cases) {
        nvx::ProcStore("C1", nvx::RequestText);
        nvx::ProcStore(c.apv.empty() ? std::string() : "<Apv>" + c.apv, nvx::RequestField0);
        nvx::ProcStore(c.amount, nvx::RequestField0 + 2);
        nvx::ProcStoreNum(1, nvx::ExpiryField);
        // AmountField holds a field number, so 2 has to match the slot RequestField0 + 2 in which
        // the amount was stored.
        nvx::ProcStoreNum(2, nvx::AmountField);
        nvx::ProcStoreNum(-1, nvx::ApprovalCodeField);
        nvx::ProcStoreNum(1, nvx::OperatingMode);
        nvx::ProcStoreNum(c.keep9, nvx::NoDecline9Switch);
        nvx::ProcStoreNum(c.debug, nvx::DebugMode);
        nvx::ProcStoreNum(c.processor, nvx::ProcessorCode);
        std::string answer;
        int before = gModuleCalls;
        nvx::TrainingResponse(answer);
        EXPECT_EQ(answer, c.want) << c.amount << " " << c.apv;
        EXPECT_EQ(nvx::ProcFetchNum(nvx::AuthOK), c.ok) << c.amount;
        // The module must be asked exactly once for every answer, approved or declined; it leaves
        // the result empty, so the text compared above comes from TrainingResponse itself.
        EXPECT_EQ(gModuleCalls, before + 1);
    }
    // A sale the engine approved itself (under the floor limit) is answered
    // as an approval whatever its amount ends in: the amount's declines
    // stand for a host's, and no host was asked.
    for (const char* amount : {"2.01", "3.33", "10.07"}) {
        nvx::ProcStore(amount, nvx::RequestField0 + 2);
        nvx::ProcStore(std::string(), nvx::RequestField0);
        nvx::ProcStoreNum(0, nvx::DebugMode);
        nvx::ProcStoreNum(0, nvx::NoDecline9Switch);
        // The "~" passed in marks a sale approved without a host. These amounts end in 1, 3 and 7,
        // which would be declined with an empty answer passed in. The request code and field
        // numbers are still those of the last case above.
        std::string local = "~";
        nvx::TrainingResponse(local);
        EXPECT_EQ(local, "OFFLINE APPROVAL APPROVED") << amount;
        EXPECT_EQ(nvx::ProcFetchNum(nvx::AuthOK), -1) << amount;
    }
    // A settlement is answered "OK" with eight ones.
    nvx::ProcStore("ST", nvx::RequestText);
    nvx::ProcStore(std::string(), nvx::RequestField0);
    // A settlement is tested without an amount field, so no last digit can turn it into a decline.
    nvx::ProcStoreNum(-1, nvx::AmountField);
    nvx::ProcStoreNum(0, nvx::DebugMode);
    std::string answer;
    nvx::TrainingResponse(answer);
    // After "OK " come the six digits of the time, 063000, and then the eight ones, with no space
    // between them.
    EXPECT_EQ(answer, "OK 06300011111111");
    EXPECT_EQ(nvx::ProcFetchNum(nvx::StatusCommand), -1);
    nvx::RegisterProcessorModule('A', oldA);
    nvx::RegisterProcessorModule('T', oldT);
}

}  // namespace
