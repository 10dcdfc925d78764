/*
 * Exercises how batch files are named, how a stored record is found again by its key, how record
 * keys are counted, and how the engine waits for a time of day. File names are built from a base,
 * a merchant letter and an extension that is either fixed or stands for a month. The search goes
 * through such names, so its tests set the day, the prefix and the merchant letters before they
 * look for a key. The history walk and the counter keep state between calls, one in a string the
 * caller holds and one in a file, and their tests call them repeatedly to follow it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "core/clock_services.h"
#include "core/dates.h"
#include "core/tagged_fields.h"
#include "support/racing_processes.h"
#include "txn/txn.h"
#include "txn_test_support.h"

namespace {

using nvx::ProcFetch;
using nvx::ProcStore;

class BatchFiles : public test::TxnTest {
  protected:
    // 15 March 2003, noon (the clock's wall time is UTC; TZ is not set).
    void SetDay(int64_t wall) {
        // The clock and the CurrentDate slot are separate, so both are set; a test that moved only
        // one would work with two different days.
        clock.SetWall(wall);
        ProcStore(nvx::TodayDate(), nvx::CurrentDate);
    }
    // Sets only the request text, the account and the key. Other fields keep what the test had in
    // them before.
    void Record(const std::string& account, const std::string& key) {
        ProcStore("C1", nvx::RequestText);
        nvx::PutField(account, 1);
        ProcStore(key, nvx::RecordKey);
    }
    void Append(const std::string& name) {
        int32_t flag = -1;
        nvx::AppendBatchRecord(name, flag);
    }
};

TEST_F(BatchFiles, BaseNameByOperatingMode) {
    // Modes -1 and 1 take three letters of the prefix and add DEMO or TRAI. Mode 0 takes the
    // prefix up to its dot, at most seven letters: ABCDEFGH gives ABCDEFG, ABCDE.XY gives ABCDE.
    // That leaves one place for the merchant letter in an eight-letter name.
    struct Case {
        const char* prefix;
        int32_t mode;
        const char* base;
    } cases[] = {
        {"ABCDEFGH", -1, "ABCDEMO"},
        {"ABCDEFGH", 1, "ABCTRAI"},
        {"ABCDEFGH", 0, "ABCDEFG"},
        {"ABCDE.XY", 0, "ABCDE"},
    };
    for (const Case& c : cases) {
        ProcStore(c.prefix, nvx::FilePrefix);
        nvx::ProcStoreNum(c.mode, nvx::OperatingMode);
        EXPECT_EQ(nvx::BatchFileBase() + "C.000", std::string(c.base) + "C.000") << c.prefix;
    }
}

TEST_F(BatchFiles, MonthExtensions) {
    SetDay(1047729600);  // 15 March 2003
    // The extension is the last digit of the year and two digits for the month, counted back from
    // the current one. From March 2003, 3 months back is December 2002, so 212, and 108 months
    // back is March 1994, so 403. With one digit for the year, names repeat after ten years.
    struct Case {
        int32_t n;
        const char* ext;
    } cases[] = {{0, "303"},  {1, "302"},  {2, "301"},  {3, "212"},
                 {12, "203"}, {14, "201"}, {15, "112"}, {108, "403"}};
    for (const Case& c : cases) EXPECT_EQ(nvx::MonthFileExtension(c.n), c.ext) << c.n;
}

TEST_F(BatchFiles, FindsARecordByKeyOpenBatchFirst) {
    SetDay(1047729600);
    ProcStore("ABCDEFGH", nvx::FilePrefix);
    // Each letter stands for a merchant whose files are searched; the blank in the middle is a
    // place without one.
    ProcStore("A C", nvx::MerchantLetters);
    test::WriteFile(dir.file("ABCDEFGC.000"), "\"03-01-2003\"\r\n");
    Record("4111111111111111", "0000007");
    Append("ABCDEFGC.000");
    Record("5555555555554444", "0000008");
    Append("ABCDEFGC.000");
    Record("378282246310005", "0000007");
    Append("ABCDEFGA.212");  // December before: the same key, older
    Record("6011111111111117", "0000099");
    Append("ABCDEFGA.212");
    // Emptied so that the account checked below can only come from the record found.
    nvx::PutField("", 1);

    // The key is taken with the <RCB> tag or bare. Key 0000007 is also in ABCDEFGA.212, and A
    // comes before C among the letters, yet the open batch of C wins: open batches go before the
    // months of any merchant.
    EXPECT_EQ(nvx::FindInBatches("<RCB>0000007"), -1);
    EXPECT_EQ(ProcFetch(nvx::RequestText), "C1");
    EXPECT_EQ(nvx::GetField(1), "4111111111111111");
    EXPECT_EQ(ProcFetch(nvx::RecordKey), "0000007");

    EXPECT_EQ(nvx::FindInBatches("0000099"), -1);
    EXPECT_EQ(nvx::GetField(1), "6011111111111117");

    // A miss returns 0 and leaves the request text empty, so the request found before does not
    // linger.
    EXPECT_EQ(nvx::FindInBatches("0000042"), 0);
    EXPECT_EQ(ProcFetch(nvx::RequestText), "");

    // Without merchant letters no file name can be formed, and a key that is still on disk is not
    // found.
    ProcStore("", nvx::MerchantLetters);
    EXPECT_EQ(nvx::FindInBatches("0000007"), 0);
}

// The search looks its files up in one listing of the data directory:
// names in another case, months after gaps up to the oldest it covers, and
// records whose receipt keeps quotes are still found; the month after the
// oldest is not searched.
TEST_F(BatchFiles, FindsKeysInEveryMonthTheSearchCovers) {
    SetDay(1047729600);  // 15 March 2003
    ProcStore("ABCDEFGH", nvx::FilePrefix);
    ProcStore("A C", nvx::MerchantLetters);
    test::WriteFile(dir.file("ABCDEFGC.000"), "\"03-01-2003\"\r\n");
    struct Case {
        const char* file;
        const char* key;
        const char* account;
        bool found;
    };
    // With 108 months covered, March 1994 (403) is the oldest extension searched and February 1994
    // (402) lies just outside. Both sides of the limit are tested.
    const Case cases[] = {
        {"ABCDEFGC.000", "0000001", "4111111111111111", true},
        {"abcdefga.302", "0000002", "5555555555554444", true},   // last month, lower case
        {"ABCDEFGC.403", "0000003", "378282246310005", true},    // 108 months back
        {"ABCDEFGA.402", "0000004", "6011111111111117", false},  // 109 months back
    };
    for (const Case& c : cases) {
        Record(c.account, c.key);
        Append(c.file);
    }
    // A receipt kept as it was printed, quotes and all.
    nvx::ProcStoreNum(4, nvx::SerDevType);
    ProcStore("say \"thank you\"", nvx::ReceiptBlock);
    Record("4000056655665556", "0000005");
    Append("ABCDEFGA.212");
    for (const Case& c : cases) {
        // Emptied in each round, so that a miss shows as an empty field and not as the account of
        // the round before.
        nvx::PutField("", 1);
        EXPECT_EQ(nvx::FindInBatches(c.key), c.found ? -1 : 0) << c.file;
        EXPECT_EQ(nvx::GetField(1), c.found ? c.account : "") << c.file;
    }
    EXPECT_EQ(nvx::FindInBatches("0000005"), -1);
    EXPECT_EQ(nvx::GetField(1), "4000056655665556");
    EXPECT_EQ(ProcFetch(nvx::ReceiptBlock), "say \"thank you\"");
}

TEST_F(BatchFiles, OperationFileNames) {
    ProcStore("BASE", nvx::BatchBase);
    ProcStore("PFX.", nvx::FilePrefix);
    ProcStore("/prog/", nvx::ProgramDir);
    ProcStore("INBOUND.TXT", nvx::InboundBatchFile);
    ProcStore("XC", nvx::MerchantLetters);
    // pos matters for 'C', where it picks the merchant letter: 2 gives C, and 3 is past the end of
    // "XC" and gives a single blank, the sign for no file. 'I', 'F' and 'L' use a fixed letter
    // instead, Y or G.
    struct Case {
        char op;
        int32_t pos;
        std::string name;
    } cases[] = {
        {'E', 1, "INBOUND.TXT"},        {'I', 1, "BASEY.RCR"}, {'F', 1, "BASEY.FRC"},
        {'L', 1, "BASEG.000"},          {'M', 1, "PFX.MRC"},   {'V', 1, "PFX.LST"},
        {'m', 2, "/prog/NVXDATAB.TBL"}, {'C', 2, "BASEC.000"}, {'C', 3, " "},
    };
    for (const Case& c : cases) {
        nvx::ProcStoreNum(c.op, nvx::RunMode);
        std::string name;
        std::string period;
        nvx::OperationFileName(name, c.pos, period);
        EXPECT_EQ(name, c.name) << c.op;
        EXPECT_EQ(ProcFetch(nvx::BatchFileName), c.name);
    }
    // A blank among the letters gives the same single blank as a position past the end.
    ProcStore("X C", nvx::MerchantLetters);
    nvx::ProcStoreNum('C', nvx::RunMode);
    std::string name, period;
    nvx::OperationFileName(name, 2, period);
    EXPECT_EQ(name, " ");

    // The table named by the request parked under "TBL".
    ProcStore("TB", nvx::RequestText);
    // The parked field 0 becomes the extension: STE gives NVXDATAB.STE, although field 0 holds
    // "other" when the name is asked for. Afterwards field 0 is empty, neither of the two.
    nvx::PutField("STE", 0);
    std::string tag = "TBL";
    int32_t mode = 0;
    nvx::SaveRequestContext(tag, mode);
    nvx::PutField("other", 0);
    nvx::ProcStoreNum('n', nvx::RunMode);
    nvx::OperationFileName(name, 1, period);
    EXPECT_EQ(name, "/prog/NVXDATAB.STE");
    EXPECT_EQ(nvx::GetField(0), "");
}

TEST_F(BatchFiles, HistoryRangeWalksMonthByMonthAndRestoresFilters) {
    // The start date, the end date and the 17 filters lie in consecutive slots from SavedField0
    // on.
    const int kStart = nvx::SavedField0, kEnd = nvx::SavedField0 + 1,
              kFilters = nvx::SavedField0 + 2;
    ProcStore("2", nvx::DateFormat);  // year first
    ProcStore("BASE", nvx::BatchBase);
    ProcStore("C", nvx::MerchantLetters);
    nvx::ProcStoreNum('H', nvx::RunMode);
    ProcStore("2003-09-10", kStart);
    ProcStore("2003-11-20", kEnd);
    for (int i = 0; i <= 16; ++i) ProcStore("f" + std::to_string(i), kFilters + i);
    std::vector<std::string> names;
    // Carries the walk from call to call: empty starts a new one, and it comes back empty when the
    // walk ends. The same string must therefore be passed each time.
    std::string period;
    for (int call = 0; call < 5; ++call) {
        std::string name;
        nvx::OperationFileName(name, 1, period);
        names.push_back(name);
        if (call == 0) {
            // The first call moves the filters down by two places, over the two dates, and keeps
            // the start date in RangeStartDate. The call that ends the walk puts dates and filters
            // back.
            EXPECT_EQ(ProcFetch(kStart), "f0");
            EXPECT_EQ(ProcFetch(nvx::RangeStartDate), "20030910");
        }
    }
    // The range ends in November, but the walk also takes the month after it, so the fifth call is
    // the one that answers with a blank.
    EXPECT_EQ(names,
              (std::vector<std::string>{"BASEC.309", "BASEC.310", "BASEC.311", "BASEC.312", " "}));
    EXPECT_EQ(period, "");
    EXPECT_EQ(ProcFetch(kStart), "2003-09-10");
    EXPECT_EQ(ProcFetch(kEnd), "2003-11-20");
    EXPECT_EQ(ProcFetch(kFilters), "f0");
    EXPECT_EQ(ProcFetch(kFilters + 16), "f16");

    // December moves on to January of the next year.
    ProcStore("2003-12-01", kStart);
    ProcStore("2004-01-31", kEnd);
    std::string name;
    nvx::OperationFileName(name, 1, period);
    nvx::OperationFileName(name, 1, period);
    EXPECT_EQ(name, "BASEC.401");
    EXPECT_EQ(period, "200401");
}

TEST_F(BatchFiles, CounterFile) {
    ProcStore("NORVALEX", nvx::ProgramName);
    const std::string file = dir.file("NORVALEX.RCB");
    std::string value;
    // There is no counter file yet, so counting starts at 1. The file holds the last key handed
    // out, and the next call adds one to it.
    nvx::NextFileCounter(value);
    EXPECT_EQ(value, "0000001");
    EXPECT_EQ(test::ReadFile(file), "\"0000001\"\r\n");
    test::WriteFile(file, "\"0000041\"\r\n");
    nvx::NextFileCounter(value);
    EXPECT_EQ(value, "0000042");
    EXPECT_EQ(test::ReadFile(file), "\"0000042\"\r\n");
    // Seven digits are the limit: after 9999999 the count starts again at 0000001, not at 0.
    test::WriteFile(file, "\"9999999\"\r\n");
    nvx::NextFileCounter(value);
    EXPECT_EQ(value, "0000001");
}

// Two programs that store records at once take record keys at the same
// time: no key is handed out twice, and the counter ends at the last one.
TEST_F(BatchFiles, CounterFileTakenByTwoProgramsAtOnce) {
    ProcStore("NORVALEX", nvx::ProgramName);
    constexpr int kEach = 300;
    const std::vector<std::string> keys = test::TakenByRacingProcesses(2, kEach, [] {
        std::string value;
        nvx::NextFileCounter(value);
        return value;
    });
    ASSERT_EQ(keys.size(), 2u * kEach);
    const std::set<std::string> distinct(keys.begin(), keys.end());
    EXPECT_EQ(distinct.size(), keys.size());
    // Two processes with 300 keys each must leave 600. A lower number would mean that one process
    // wrote over a step of the other.
    EXPECT_EQ(test::ReadFile(dir.file("NORVALEX.RCB")), "\"0000600\"\r\n");
}

// The notification is a plain function pointer and can carry no object, so CollectStatus finds the
// test's vector through this pointer, which must be set before the notification is installed.
std::vector<std::string>* gStatus = nullptr;
int CollectStatus(const char* text) {
    gStatus->push_back(text);
    return 0;
}

TEST_F(BatchFiles, CountdownWait) {
    setenv("TZ", "UTC", 1);
    tzset();
    std::vector<std::string> status;
    gStatus = &status;
    nvx::SetRequestNotification(0, reinterpret_cast<void*>(&CollectStatus));
    // 23:30 local time; the test runs without a time zone, so UTC.
    clock.SetWall(1046820600 + 23 * 3600 + 30 * 60 - 1046820600 % 86400);
    // Minutes after midnight, so 02:00. From 23:30 (1410) it lies on the next day: 120 - 1410 +
    // 1440 = 150 minutes, the first number shown. The last shown is 3, as the wait ends with 2
    // minutes left, and an empty text then clears the line.
    int32_t target = 120;
    std::string key;
    nvx::CountdownWait(target, key);
    ASSERT_GE(status.size(), 2u);
    EXPECT_EQ(status.front(), "Time 02:00 150");
    EXPECT_EQ(status[status.size() - 2], "Time 02:00 3");
    EXPECT_EQ(status.back(), "");
    EXPECT_EQ(key, "");

    status.clear();
    // The first wait took 148 minutes, so it is now 01:58 and the target is 01:57. A time just
    // past ends the wait at once instead of counting almost a whole day to the next 01:57.
    target = (23 * 60 + 30 + 148 - 1) % 1440;  // one minute in the past now
    nvx::CountdownWait(target, key);
    EXPECT_EQ(status, std::vector<std::string>{""});

    status.clear();
    target = 600;
    // A cancel that is already pending ends the wait although 10:00 is hours away, and is reported
    // as the Escape key.
    nvx::SetCancelRequested(true);
    nvx::CountdownWait(target, key);
    nvx::SetCancelRequested(false);
    EXPECT_EQ(key, "\x1B");
    EXPECT_EQ(status.size(), 2u);
    nvx::SetRequestNotification(0, nullptr);
}

}  // namespace
