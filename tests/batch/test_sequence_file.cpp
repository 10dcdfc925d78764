// The six-digit counters of the ".SEQ" files: their names beside the batch
// files, peeking, counting on and back, the wrap after 999999, the count-down
// counter, the reset and the stored value, checked on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "batch_test_support.h"
#include "support/racing_processes.h"

namespace {

using namespace nvx;

class SequenceFileTest : public test::BatchTest {
  protected:
    void SetUp() override {
        BatchTest::SetUp();
        ProcStore("NORDEMO", BatchBase);
    }
    void Stored(const std::string& file, const std::string& counter, const std::string& second) {
        test::WriteFile(dir.file(file), "\"" + counter + "\"\r\n\"" + second + "\"\r\n");
    }
    std::string File(const std::string& file) { return test::ReadFile(dir.file(file)); }
};

TEST_F(SequenceFileTest, CountersByMode) {
    struct SeqCase {
        const char* label;
        const char* file;    // the counter's file
        const char* stored;  // nullptr: no file
        const char* name;
        int32_t mode;
        int32_t queued;         // slot 254
        int32_t countDownCode;  // slot 388
        const char* returned;
        const char* written;  // nullptr: the file is not written
    };
    const SeqCase cases[] = {
        {"first number of a new counter", "NORDEMOB.SEQ", nullptr, "B", -1, 0, 0, "000001",
         "000001"},
        {"counts on", "NORDEMOB.SEQ", "000041", "B", -1, 0, 0, "000042", "000042"},
        {"999999 is followed by 000001", "NORDEMOB.SEQ", "999999", "B", -1, 0, 0, "000001",
         "000001"},
        {"peek adds the queued requests and writes nothing", "NORDEMOB.SEQ", "000041", "B", 0, 3, 0,
         "000045", nullptr},
        {"counts back", "NORDEMOB.SEQ", "000041", "B", -2, 0, 0, "000040", "000040"},
        {"counts back below zero", "NORDEMOB.SEQ", "000000", "B", -2, 0, 0, "-00001", "-00001"},
        {"reset", "NORDEMOB.SEQ", "000041", "B", 1, 0, 0, "0", "0"},
        {"count-down counter", "NORDEMOD.SEQ", nullptr, "D", -1, 0, 114, "099999", "099999"},
        {"count-down counter reset", "NORDEMOD.SEQ", "099990", "D", 1, 0, 114, "100000", "100000"},
        {"D of another processor counts up", "NORDEMOD.SEQ", nullptr, "D", -1, 0, 0, "000001",
         "000001"},
        {"three letters take the base's last two places", "NORDEXYZ.SEQ", "000009", "XYZ", -1, 0, 0,
         "000010", "000010"},
    };
    for (const SeqCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(dir.file(c.file));
        if (c.stored) Stored(c.file, c.stored, "KEPT");
        ProcStoreNum(c.queued, QueuedRequestCount);
        ProcStoreNum(c.countDownCode, InstallCode2);
        std::string value = c.name;
        std::string second;
        SeqNumberFile(value, second, c.mode);
        EXPECT_EQ(value, c.returned);
        if (c.written) {
            const std::string keptSecond = c.stored ? "KEPT" : "";
            EXPECT_EQ(File(c.file),
                      "\"" + std::string(c.written) + "\"\r\n\"" + keptSecond + "\"\r\n");
        } else if (c.stored) {
            EXPECT_EQ(File(c.file), "\"" + std::string(c.stored) + "\"\r\n\"KEPT\"\r\n");
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir.file(c.file)));
        }
        if (c.stored) EXPECT_EQ(second, "KEPT");
    }
}

TEST_F(SequenceFileTest, CallersSecondValueIsKeptAndWritten) {
    Stored("NORDEMOB.SEQ", "000007", "OLD ANSWER");
    std::string value = "B";
    std::string second = "NEW ANSWER";
    SeqNumberFile(value, second, -1);
    EXPECT_EQ(second, "NEW ANSWER");
    EXPECT_EQ(File("NORDEMOB.SEQ"), "\"000008\"\r\n\"NEW ANSWER\"\r\n");
}

// Two programs take numbers of one counter at the same time, as two that
// send messages on one working directory do: each number goes to one of
// them only, and the counter ends at the last one. A number taken past the
// next one (a reversal's, two past what a look ahead gives) is read and
// written in one hold of the counter's lock as well: read in one and set in
// another, two programs took the same number.
TEST_F(SequenceFileTest, NumbersTakenByTwoProgramsAtOnce) {
    struct Case {
        const char* label;
        std::string (*take)();
        const char* last;
    } cases[] = {
        {"counted on",
         [] {
             std::string value = "S";
             std::string second;
             SeqNumberFile(value, second, -1);
             return value;
         },
         "000700"},
        {"stepped past the next",
         [] {
             std::string value;
             StepSequenceNumber("S", "2", value);
             return value;
         },
         "001900"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Stored("NORDEMOS.SEQ", "000100", "KEPT");
        constexpr int kEach = 300;
        const std::vector<std::string> numbers = test::TakenByRacingProcesses(2, kEach, c.take);
        ASSERT_EQ(numbers.size(), 2u * kEach);
        const std::set<std::string> distinct(numbers.begin(), numbers.end());
        EXPECT_EQ(distinct.size(), numbers.size());
        EXPECT_EQ(File("NORDEMOS.SEQ"), "\"" + std::string(c.last) + "\"\r\n\"KEPT\"\r\n");
    }
}

// What is done to a counter besides counting on: the reply of an answered
// message kept with it, its number as it stands (taken by the message
// already); and a number taken for a message that never went out given
// back while it is still the last one given; once another was taken after
// it, it stays unused, never given twice.
TEST_F(SequenceFileTest, ReplyKeptAndUnsentNumberGivenBack) {
    struct Case {
        const char* label;
        const char* stored;  // number, second line
        std::function<void()> act;
        const char* written;  // number, second line
    };
    const Case cases[] = {
        {"reply kept", "000041", [] { KeepSequenceReply("S", "NEW ANSWER"); },
         "000041\"\r\n\"NEW ANSWER"},
        {"empty reply keeps the line", "000041", [] { KeepSequenceReply("S", ""); },
         "000041\"\r\n\"KEPT"},
        {"last number given back", "000041", [] { TakeBackSequenceNumber("S", "000041"); },
         "000040\"\r\n\"KEPT"},
        {"a later number taken: nothing given back", "000041",
         [] { TakeBackSequenceNumber("S", "000039"); }, "000041\"\r\n\"KEPT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Stored("NORDEMOS.SEQ", c.stored, "KEPT");
        c.act();
        EXPECT_EQ(File("NORDEMOS.SEQ"), "\"" + std::string(c.written) + "\"\r\n");
    }
}

TEST_F(SequenceFileTest, StoreModeTakesTheNameFromSlot78AndReadsNothing) {
    Stored("NORDEMXY.SEQ", "000001", "OLD");
    ProcStore("XY", SeqFileName);
    std::string value = "000777";
    std::string second = "THE SECOND";
    SeqNumberFile(value, second, 2);
    EXPECT_EQ(value, "000777");
    EXPECT_EQ(File("NORDEMXY.SEQ"), "\"000777\"\r\n\"THE SECOND\"\r\n");
}

}  // namespace
