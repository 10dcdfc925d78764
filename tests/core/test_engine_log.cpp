#include <filesystem>

#include "core/file_services.h"
#include "runtime_test_support.h"

using namespace nvx;

namespace {

struct Received {
    void* target;
    uint32_t mode;
    uint32_t event;
    std::string text;
};

std::vector<Received>& Got() {
    static std::vector<Received> got;
    return got;
}

int Callback(const char* text) {
    Got().push_back({nullptr, 0, 0, text});
    return 0;
}

void Handler(void* target, uint32_t mode, uint32_t event, const char* text) {
    Got().push_back({target, mode, event, text});
}

class EngineLogTest : public test::RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        Got().clear();
    }
};

// 4111 1111 1111 1111 passes the Luhn check.
constexpr const char* kCard = "4111111111111111";

TEST_F(EngineLogTest, NotificationByMode) {
    int target = 0;
    struct Case {
        uint32_t mode;
        void* target;
        bool handler;
        size_t delivered;
    } cases[] = {
        {0, reinterpret_cast<void*>(&Callback), false, 1},
        {0, nullptr, false, 0},
        {1, &target, true, 1},
        {2, &target, true, 1},
        {1, &target, false, 0},
        {1, nullptr, true, 0},
        {3, &target, true, 0},
    };
    for (const Case& c : cases) {
        Got().clear();
        NvxRegisterNotifyHandler(c.handler ? &Handler : nullptr);
        SetRequestNotification(c.mode, c.target);
        EXPECT_EQ(SendStatusText(std::string("Dialing ") + kCard), -1);
        ASSERT_EQ(Got().size(), c.delivered) << "mode " << c.mode;
        if (c.delivered == 0) continue;
        EXPECT_EQ(Got()[0].text, "Dialing 411111******1111");
        if (c.mode != 0) {
            EXPECT_EQ(Got()[0].target, c.target);
            EXPECT_EQ(Got()[0].mode, c.mode);
            EXPECT_EQ(Got()[0].event, static_cast<uint32_t>(NVX_STATUS_EVENT));
        }
    }
}

TEST_F(EngineLogTest, PromptLineIsSixtyOneCharacters) {
    SetRequestNotification(0, reinterpret_cast<void*>(&Callback));
    ShowPromptLine(std::string(70, 'p'));
    ShowPromptLine("Swipe");
    ShowPromptLine("");
    ASSERT_EQ(Got().size(), 3u);
    EXPECT_EQ(Got()[0].text, " " + std::string(60, 'p'));
    EXPECT_EQ(Got()[1].text, " Swipe" + std::string(55, ' '));
    EXPECT_EQ(Got()[2].text, "");
}

TEST_F(EngineLogTest, HeadingLineComesOnceTheTitleIsKnown) {
    LogToFile();
    SetEngineDataPath("/opt/nvx /P");
    WriteLog("before");
    ProcStore("03-05-2003", CurrentDate);
    ProcStore("NORVALEX VERSION: 1", LogTitle);
    WriteLog("first");
    WriteLog("second");
    EXPECT_EQ(Log(),
              "10:05:09 before\r\n"
              "10:05:09 03-05-2003NORVALEX VERSION: 1/opt/nvx /P\r\n"
              "10:05:09 first\r\n"
              "10:05:09 second\r\n");
}

// A line left unbuilt because the log is off leaves the log as writing it
// would have: with the title known, the heading counts as written either
// way and does not come when the log is switched on later.
TEST_F(EngineLogTest, ALineNotBuiltLeavesTheLogAsWritingItWould) {
    const struct {
        bool titleFirst;
        bool built;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    std::string logs[2][2];
    for (const auto& c : cases) {
        ResetEngineForTests();
        std::filesystem::remove(dir.file("DBG"));
        ProcStore("03-05-2003", CurrentDate);
        if (c.titleFirst) ProcStore("NORVALEX VERSION: 1", LogTitle);
        ProcStoreNum(0, DebugMode);
        if (c.built)
            WriteLog("while off");
        else
            EXPECT_FALSE(LogLineWanted());
        ProcStore("NORVALEX VERSION: 1", LogTitle);
        LogToFile();
        EXPECT_TRUE(LogLineWanted());
        WriteLog("on");
        logs[c.titleFirst][c.built] = Log();
    }
    EXPECT_EQ(logs[1][0], logs[1][1]);
    EXPECT_EQ(logs[1][0], "10:05:09 on\r\n");
    EXPECT_EQ(logs[0][0], logs[0][1]);
    EXPECT_NE(logs[0][0].find("NORVALEX VERSION: 1"), std::string::npos) << logs[0][0];
}

TEST_F(EngineLogTest, NothingIsWrittenWhileTheTraceIsOff) {
    WriteLog("quiet");
    EXPECT_FALSE(std::filesystem::exists("DBG"));
}

TEST_F(EngineLogTest, CardDataNeverReachesTheLogInClear) {
    LogToFile();
    ProcStore("987", CVV2Value);
    WriteLog(std::string("Request:\"C1\",\"") + kCard + "\",\"1225\",\"987\"");
    TraceToLog("Track:", std::string(";") + kCard + "=2512101?");
    std::string log = Log();
    EXPECT_EQ(log.find(kCard), std::string::npos) << log;
    EXPECT_EQ(log.find("987"), std::string::npos) << log;
    EXPECT_NE(log.find("411111******1111"), std::string::npos) << log;
    EXPECT_NE(log.find("\"****\""), std::string::npos) << log;
}

TEST_F(EngineLogTest, RequestRecordLineMasksTheVerificationValue) {
    LogToFile();
    ProcStoreNum(3, TxnType);
    ProcStore("C1", RequestText);
    PutField(kCard, 0);
    PutField("1225", 1);
    PutField("555", 2);
    ProcStore("ACT EXP CVV ", FieldTagCells);
    LogRequestMasked(4);
    std::string line = LastRequestLogLine();
    EXPECT_EQ(line, "msg# 122 4:  3: 411111******1111: 1225: ****");
    EXPECT_EQ(Log().find("555"), std::string::npos);
    // Processor W names the field CVv; a tagged value inside field 0 is
    // hidden too.
    ProcStore("W", ProcessorCode);
    PutField("<CVv>321<AVS>1 Main", 0);
    ProcStore("", FieldTagCells);
    LogRequestMasked(5);
    EXPECT_EQ(LastRequestLogLine(), "msg# 122 5:  3: <CVv>****<AVS>1 : 1225: 555");
    LogRequestMasked(-1);
    EXPECT_EQ(LastRequestLogLine(), "");
}

}  // namespace

namespace {

// The log file stays open between lines, yet every line is in the file as
// soon as it is logged. Its name is looked up again once a second: a file
// renamed or removed meanwhile then gets no more lines, the next line starts
// the file anew under its name.
TEST_F(EngineLogTest, EachLineReachesTheFileUnderItsName) {
    enum class Meanwhile { Nothing, Renamed, Removed, Replaced };
    struct Case {
        Meanwhile meanwhile;
        int64_t laterMs;     // between the two lines
        const char* logged;  // what the log file holds after the second line
        const char* moved;   // what the renamed file holds ("" when none)
    };
    const Case cases[] = {
        {Meanwhile::Nothing, 1000, "10:05:09 one\r\n10:05:10 two\r\n", ""},
        {Meanwhile::Renamed, 1000, "10:05:10 two\r\n", "10:05:09 one\r\n"},
        {Meanwhile::Removed, 1000, "10:05:10 two\r\n", ""},
        {Meanwhile::Replaced, 1000, "other\r\n10:05:10 two\r\n", "10:05:09 one\r\n"},
        // Within the second the open file still takes the line.
        {Meanwhile::Renamed, 999, "", "10:05:09 one\r\n10:05:09 two\r\n"},
    };
    for (const Case& c : cases) {
        ResetEngineForTests();
        clock.SetWall(1046858709);  // 10:05:09 again
        std::filesystem::remove("DBG");
        std::filesystem::remove("DBG.1");
        LogToFile();
        WriteLog("one");
        EXPECT_EQ(Log(), "10:05:09 one\r\n");
        switch (c.meanwhile) {
            case Meanwhile::Nothing:
                break;
            case Meanwhile::Renamed:
                std::filesystem::rename("DBG", "DBG.1");
                break;
            case Meanwhile::Removed:
                std::filesystem::remove("DBG");
                break;
            case Meanwhile::Replaced:
                std::filesystem::rename("DBG", "DBG.1");
                test::WriteFile("DBG", "other\r\n");
                break;
        }
        clock.Advance(c.laterMs);
        WriteLog("two");
        EXPECT_EQ(Log(), c.logged) << static_cast<int>(c.meanwhile) << " " << c.laterMs;
        EXPECT_EQ(test::ReadFile("DBG.1"), c.moved)
            << static_cast<int>(c.meanwhile) << " " << c.laterMs;
    }
}

}  // namespace
