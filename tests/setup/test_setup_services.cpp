#include <gtest/gtest.h>

#include <filesystem>

#include "core/core.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "setup/setup.h"
#include "support/engine_dir_test.h"
#include "support/local_time.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures" / "settings";

class SetupServices : public test::EngineDirTest {
protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        clock_.SetWall(test::LocalSeconds(2003, 3, 5, 6, 30));
        nvx::ProcStore(dir_.path() + "/", nvx::DataDir);
        nvx::ProcStore(dir_.path() + "/NORVALEX.", nvx::DataPath);
        nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
        ASSERT_EQ(nvx::MessageText(0).find("MSG"), std::string::npos);
        nvx::ProcStore("Y", nvx::YesLetter);
        nvx::ProcStore("N", nvx::NoLetter);
    }
    std::vector<std::string> Lines(const std::string& name) {
        return platform::ReadLines(dir_.file(name)).value_or(std::vector<std::string>{});
    }
};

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
        nvx::ProcStore(nvx::UpperText(c.start), nvx::SwitchText);
        std::string name = c.name;
        nvx::OverrideFileName(name, c.letter);
        EXPECT_EQ(name, c.want) << c.start;
    }
}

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
    m = 4;
    key = "ccc.set";
    nvx::ScheduleFile(m, key, a, b, c);
    EXPECT_EQ(key, "DDD.SET");
    EXPECT_EQ(m, 7);
    EXPECT_EQ(a, -3);
}

TEST_F(SetupServices, RolloverKeepsPendingAndArchivesFinishedAcrossDayAndMonth) {
    nvx::ProcStore("03-05-2003", nvx::CurrentDate);
    nvx::ProcStore("NORDEMO", nvx::BatchBase);
    auto record = [](const std::string& code, const std::string& status) {
        std::vector<std::string> v{code};
        for (int i = 0; i < 21; ++i) v.push_back("F" + std::to_string(i));
        v.push_back(status);
        return nvx::setup::JoinQuotedLine(v);
    };
    const std::string sale = record("C1", "Y123456");
    const std::string pending = record("C4", "A654321");
    // Across a day: from the 4th of March to the 5th.
    ASSERT_TRUE(platform::WriteFileAtomic(dir_.file("NORDEMOC.000"), "\"03-04-2003\"\n" + sale + "\n" + pending + "\n"));
    nvx::DailyFileRollover(-1, "NORDEMOC.000");
    EXPECT_EQ(Lines("NORDEMOC.000"), (std::vector<std::string>{"\"03-05-2003\"", pending}));
    EXPECT_EQ(Lines("NORDEMOC.303"), (std::vector<std::string>{sale}));
    EXPECT_EQ(nvx::ProcFetch(nvx::ArchiveExtension), ".303");

    // Across a month end: the 31st of March to the 1st of April.
    ASSERT_TRUE(platform::WriteFileAtomic(dir_.file("NORDEMOC.000"), "\"03-31-2003\"\n" + sale + "\n" + pending + "\n"));
    ASSERT_TRUE(platform::WriteFileAtomic(dir_.file("NORDEMTC.REC"), record("C1", "Y1") + "\n"));
    clock_.SetWall(test::LocalSeconds(2003, 4, 1, 9, 0));
    nvx::ProcStoreNum(2, nvx::ArchiveYears);
    ASSERT_TRUE(platform::WriteFileAtomic(dir_.file("NORDEMOC.104"), "old\n"));
    nvx::DailyFileRollover(-1, "NORDEMOC.000");
    EXPECT_EQ(Lines("NORDEMOC.000"), (std::vector<std::string>{"\"04-01-2003\"", pending}));
    EXPECT_EQ(Lines("NORDEMOC.304"), (std::vector<std::string>{sale}));
    EXPECT_FALSE(fs::exists(dir_.file("NORDEMOC.104")));
    auto year = Lines("NORDEMTC.REC");
    ASSERT_EQ(year.size(), 1u);
    auto v = nvx::setup::SplitQuotedLine(year[0]);
    EXPECT_EQ(v[1], "");
    EXPECT_EQ(v[2], "F1");
    EXPECT_EQ(v[3], "");
}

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
void FakeModule() {
    if (nvx::ProcFetchNum(nvx::OpCode) == 4) ++gModuleCalls;
}

TEST_F(SetupServices, TrainingResponseApprovesOrDeclines) {
    nvx::ProcessorModule oldA = nvx::RegisterProcessorModule('A', &FakeModule);
    nvx::ProcessorModule oldT = nvx::RegisterProcessorModule('T', &FakeModule);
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
        EXPECT_EQ(gModuleCalls, before + 1);
    }
    // A settlement is answered "OK" with eight ones.
    nvx::ProcStore("ST", nvx::RequestText);
    nvx::ProcStore(std::string(), nvx::RequestField0);
    nvx::ProcStoreNum(-1, nvx::AmountField);
    nvx::ProcStoreNum(0, nvx::DebugMode);
    std::string answer;
    nvx::TrainingResponse(answer);
    EXPECT_EQ(answer, "OK 06300011111111");
    EXPECT_EQ(nvx::ProcFetchNum(nvx::StatusCommand), -1);
    nvx::RegisterProcessorModule('A', oldA);
    nvx::RegisterProcessorModule('T', oldT);
}

}  // namespace
