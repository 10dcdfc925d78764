// The batches between settlement requests, with a fixed clock: the automatic
// close of a letter whose processor closes by itself when "I1" reads the
// settings on a later day, the weekday rule of letter position 6, and the
// hourly walk over the setup schedule.
#include <gtest/gtest.h>

#include "batch/batch.h"
#include "core/message_table.h"
#include "settlement_fixture.h"
#include "support/stored_records.h"

namespace {

using namespace settle_test;

class AutoSettleTest : public SettlementTest {
  protected:
    // Value v (0-based) of settings line n.
    void SetSetting(int n, size_t v, const std::string& value) {
        std::vector<std::string> lines = TextLines(Read("NORVALEX.SET"));
        std::vector<std::string> values = test::QuotedValues(lines.at(static_cast<size_t>(n) - 1));
        values.at(v) = value;
        std::string line;
        for (size_t i = 0; i < values.size(); ++i) line += (i ? ",\"" : "\"") + values[i] + "\"";
        test::ReplaceLine(File("NORVALEX.SET"), n, line);
    }
    void Dated(const std::string& file, const std::string& date) {
        std::vector<std::string> lines = TextLines(Read(file));
        lines.at(0) = "\"" + date + "\"";
        std::string text;
        for (const std::string& l : lines) text += l + "\r\n";
        test::WriteFile(File(file), text);
    }
    std::vector<std::string> AutoCloseRecords(const std::string& file) {
        std::vector<std::string> out;
        const std::vector<std::string> lines = TextLines(Read(file));
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].rfind("\"ST\",", 0) == 0 && lines[i + 1].find("\"OK AUTO\"") != std::string::npos)
                out.push_back(lines[i + 1]);
        return out;
    }
};

// A letter whose processor closes by itself (settlement hour 55): the batch
// opened yesterday gains "ST ... OK AUTO", is rolled over into the month's
// archive and starts again dated today; a batch opened today stays as it is.
TEST_F(AutoSettleTest, YesterdaysBatchOfAnAutoClosingLetterIsClosedAndRolledOver) {
    SetSetting(2, 9, "55");
    Dated("NORVALEV.000", "03-04-2003");
    const std::vector<std::string> sales = [&] {
        std::vector<std::string> s;
        for (const std::string& l : TextLines(Read("NORVALEV.000")))
            if (l.rfind("\"C1\",", 0) == 0 && l.back() == '"') s.push_back(l);
        return s;
    }();
    test::WriteFile(File("NORVALEM.000"), "\"03-05-2003\"\r\n" + TextLines(Read("NORVALEV.000")).at(1) + "\r\n" +
                                              TextLines(Read("NORVALEV.000")).at(2) + "\r\n");
    const std::string todaysBatch = Read("NORVALEM.000");
    StartOrFail();

    const std::vector<std::string> open = TextLines(Read("NORVALEV.000"));
    EXPECT_EQ(open.at(0), "\"03-05-2003\"");
    // The archive holds every sale, read in clear (records the engine
    // wrote keep their accounts scrambled, older ones stay as they were).
    const std::string archive = test::ClearFormBatch(Read("NORVALEV.303"));
    ASSERT_EQ(AutoCloseRecords("NORVALEV.303").size(), 1u) << archive;
    EXPECT_NE(AutoCloseRecords("NORVALEV.303")[0].find("\"S\""), std::string::npos);
    for (const std::string& sale : sales) EXPECT_NE(archive.find(sale), std::string::npos) << sale;
    // Today's batch of the other letter is left alone.
    EXPECT_EQ(Read("NORVALEM.000"), todaysBatch);
}

// Letter position 6 with processor "X" closes only on Tuesdays.
struct WeekdayCase {
    const char* name;
    int day;      // of March 2003 (the 4th is a Tuesday)
    bool closes;
};

class PositionSix : public AutoSettleTest, public ::testing::WithParamInterface<WeekdayCase> {};

TEST_P(PositionSix, ClosesOnlyOnTuesday) {
    const WeekdayCase& c = GetParam();
    SetSetting(9, 15, "X");
    SetSetting(9, 16, "X");
    test::WriteFile(File("NORVALEG.000"),
                    "\"03-03-2003\"\r\n" + TextLines(Read("NORVALEV.000")).at(1) + "\r\n" +
                        TextLines(Read("NORVALEV.000")).at(2) + "\r\n");
    day.SetWall(test::LocalSeconds(2003, 3, c.day, 10, 5));
    StartOrFail();
    const std::vector<std::string> g = TextLines(Read("NORVALEG.000"));
    char today[16];
    std::snprintf(today, sizeof today, "\"03-%02d-2003\"", c.day);
    if (c.closes) {
        EXPECT_EQ(g.at(0), today);
        EXPECT_EQ(g.size(), 1u);
        EXPECT_TRUE(Exists("NORVALEG.303"));
    } else {
        EXPECT_EQ(g.at(0), "\"03-03-2003\"");
        EXPECT_EQ(g.size(), 3u);
        EXPECT_FALSE(Exists("NORVALEG.303"));
    }
    // Position 6 never gets an automatic close record of its own.
    EXPECT_TRUE(AutoCloseRecords("NORVALEG.000").empty());
}

const WeekdayCase kWeekdays[] = {
    {"Tuesday", 4, true},
    {"Wednesday", 5, false},
    {"Thursday", 6, false},
};
INSTANTIATE_TEST_SUITE_P(AutoSettle, PositionSix, ::testing::ValuesIn(kWeekdays),
                         [](const ::testing::TestParamInfo<WeekdayCase>& i) { return std::string(i.param.name); });

// The hourly walk over the setup schedule.
class Hourly : public AutoSettleTest {
  protected:
    void SetUp() override {
        AutoSettleTest::SetUp();
        StartOrFail();
        std::filesystem::copy_file(File("NORVALEX.SET"), File("NORVALE2.SET"));
    }
    void Schedule(const std::string& entry) {
        test::WriteFile(nvx::ProcFetch(nvx::DataPath) + nvx::MessageText(546), entry + "NORVALE2.SET\n");
    }
    int32_t At(int hour, int minute) {
        day.SetWall(test::LocalSeconds(2003, 3, 5, hour, minute));
        int32_t p = 0;
        nvx::HourlySchedule(p);
        return p;
    }
    void Forget() {
        int32_t p = 1;
        nvx::HourlySchedule(p);
    }
};

// With schedule mode -3 an entry of hour 9 is due only while the clock
// reads 09:00.
TEST_F(Hourly, EntryOfTheHourIsDueOnlyInItsFirstMinute) {
    struct {
        int hour, minute;
        int32_t due;
    } cases[] = {{9, 0, -1}, {9, 1, 0}, {10, 0, 0}, {8, 59, 0}};
    for (const auto& c : cases) {
        Schedule("09010904");
        nvx::ProcStoreNum(-3, nvx::ScheduleOption);
        Forget();
        EXPECT_EQ(At(c.hour, c.minute), c.due) << c.hour << ":" << c.minute;
    }
}

// Two calls within one hour walk the schedule once: an entry that becomes
// due meanwhile waits for the next hour.
TEST_F(Hourly, WalksOnceAnHour) {
    nvx::ProcStoreNum(0, nvx::ScheduleOption);
    Schedule("10001005");  // written today: not due
    Forget();
    EXPECT_EQ(At(10, 5), 0);
    Schedule("10001004");  // last written yesterday: due from 10 o'clock
    EXPECT_EQ(At(10, 30), 0);
    EXPECT_EQ(At(11, 0), -1);
}

}  // namespace
