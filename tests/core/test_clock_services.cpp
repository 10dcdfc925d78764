/*
 * Runs the tick counter, the waits, the date and time texts and the key input against the
 * fixture's own clock, so elapsed time is exact. Tests move it with Advance or SetWall, and the
 * waits move it themselves. Key reads draw on two shared sources, the cancel flag and a numbered
 * key file, which can be played back or recorded into.
 */
#include "core/clock_services.h"
#include "runtime_test_support.h"
#include "support/key_file.h"

using namespace nvx;

namespace {

class ClockServicesTest : public test::RuntimeTest {};

TEST_F(ClockServicesTest, TicksFollowThePlatformClock) {
    int32_t start = TimerTicks();
    clock.Advance(1000);
    // Both differences count from the same start: 1000 ms give 18 ticks, and 10000 ms in total
    // give 182, about 18.2 a second.
    EXPECT_EQ(TimerTicks() - start, 18);
    clock.Advance(9000);
    EXPECT_EQ(TimerTicks() - start, 182);
}

TEST_F(ClockServicesTest, WaitsUseTheClockAndReturnAtOnceForZero) {
    int32_t before = TimerTicks();
    EXPECT_EQ(WaitTicks(0), before);
    EXPECT_EQ(WaitTicks(-5), before);
    int32_t after = WaitTicks(36);
    // One tick of slack is allowed above the 36 asked for. SleepTicks is exact in milliseconds: 3
    // ticks of 55 ms are 165.
    EXPECT_GE(after, before + 36);
    EXPECT_LE(after, before + 37);
    int64_t ms = clock.MonotonicMs();
    SleepTicks(3);
    EXPECT_EQ(clock.MonotonicMs() - ms, 165);
}

TEST_F(ClockServicesTest, ElapsedTicksStartsAnEmptyCounter) {
    clock.Advance(5000);
    std::string v;
    EXPECT_EQ(ElapsedTicks(v), 0);
    EXPECT_EQ(v, std::to_string(TimerTicks()));
    clock.Advance(2000);
    EXPECT_EQ(ElapsedTicks(v), 36);
    // The counter still holds the tick of the first call, so later calls keep measuring from
    // there.
    EXPECT_EQ(v, std::to_string(TimerTicks() - 36));
}

TEST_F(ClockServicesTest, DateAndTimeTexts) {
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(DateText(), "03-05-2003");
    EXPECT_EQ(TimeText(), "10:05:09");
    clock.SetWall(1046847909);  // 07:05:09
    EXPECT_EQ(TimeText(), "07:05:09");
}

TEST_F(ClockServicesTest, TheSystemClockIsNeverSet) {
    // A result of 0 means the texts were well formed, not that the clock changed: the accepted
    // 12-31-2004 is logged as refused.
    struct Case {
        std::string d, t;
        int32_t result;
    } cases[] = {
        {"03-05-2003", "07:05:09", 0},
        {"03-05-03", "07:05:09", 0},
        {"03-05-2003", "07:05:9", -1},
        {"3-5-203", "07:05:09", -1},
    };
    LogToFile();
    for (const Case& c : cases)
        EXPECT_EQ(SetLocalDateTime(c.d, c.t), c.result) << c.d << " " << c.t;
    EXPECT_EQ(SetTimeText("7:05:09"), -1);
    EXPECT_EQ(SetDateText("12-31-2004"), 0);
    EXPECT_NE(Log().find("SetDateTime refused: 12 31 2004"), std::string::npos) << Log();
}

TEST_F(ClockServicesTest, CancelReadsAsEscapeWhileSet) {
    EXPECT_EQ(PollCancelKey(), 0);
    SetCancelRequested(true);
    EXPECT_EQ(PollCancelKey(), 27);
    // Polling does not use up the request; it reads as 27 until the flag is cleared.
    EXPECT_EQ(PollCancelKey(), 27);
    std::string k;
    int32_t m = 0;
    ReadKeyText(k, m);
    EXPECT_EQ(k, "\x1b");
    SetCancelRequested(false);
    ReadKeyText(k, m);
    EXPECT_EQ(k, "");
}

TEST_F(ClockServicesTest, KeysArePlayedBackFromTheKeyFile) {
    // A comment line is skipped, | plays as ESC, byte 0x80 plays as the NUL that leads a two-byte
    // key, and a used-up file goes on giving ESC.
    struct Case {
        std::string content;
        std::vector<std::string> keys;
    } cases[] = {
        {"#comment\nA|", {"A", "\x1b", "\x1b"}},
        {std::string("\x80H\r", 3), {std::string("\0H", 2), "\r", "\x1b"}},
        {"", {"\x1b"}},
    };
    for (const Case& c : cases) {
        ResetEngineForTests();
        ASSERT_TRUE(test::PlayKeysFromFile(c.content, 9, "keys.txt"));
        for (const std::string& expected : c.keys) {
            std::string k;
            int32_t m = 0;
            ReadKeyText(k, m);
            EXPECT_EQ(k, expected);
        }
    }
}

TEST_F(ClockServicesTest, CancelKeysAreRecordedIntoTheKeyFile) {
    int32_t status = 0;
    ASSERT_EQ(OpenFileNo("rec.txt", OpenWriteBinary, 9, status), 0);
    ProcStoreNum(9, KeyFileNumber);
    SetCancelRequested(true);
    std::string k;
    int32_t m = 0;
    ReadKeyText(k, m);
    int32_t nine = 9;
    CloseFileNo(nine);
    // ESC is recorded as |, the same sign that playback turns back into ESC.
    EXPECT_EQ(test::ReadFile("rec.txt"), "|");
}

}  // namespace
