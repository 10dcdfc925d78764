#include "core/clock_services.h"
#include "core/console_entry.h"
#include "runtime_test_support.h"
#include "support/key_file.h"

using namespace nvx;

namespace {

class ConsoleEntryTest : public test::RuntimeTest {};

TEST_F(ConsoleEntryTest, WithoutConsoleAWaitIsAPause) {
    int32_t limit = 36;
    std::string key = "old";
    int64_t ms = clock.MonotonicMs();
    WaitKeyOrTimeout(limit, key, 1);
    EXPECT_EQ(key, "");
    EXPECT_EQ(limit, 36);
    // Three rounds of 18 ticks of 55 ms: the third one passes the limit.
    EXPECT_EQ(clock.MonotonicMs() - ms, 3 * 990);
}

TEST_F(ConsoleEntryTest, UnattendedRunsSkipModeTwoWaits) {
    struct Case {
        int32_t settle, reload, menu;
        bool skipped;
    } cases[] = {{-1, 0, 0, true}, {0, 1, 1, true}, {0, 1, 0, false}, {0, 0, 0, false}};
    for (const Case& c : cases) {
        ProcStoreNum(c.settle, SettleFlag);
        ProcStoreNum(c.reload, ReloadSetupSwitch);
        ProcStoreNum(c.menu, ConsoleMenuFlag);
        int32_t limit = 10;
        std::string key;
        int64_t ms = clock.MonotonicMs();
        WaitKeyOrTimeout(limit, key, 2);
        EXPECT_EQ(clock.MonotonicMs() == ms, c.skipped);
    }
}

TEST_F(ConsoleEntryTest, KeysEndTheWaitWhileTheConsoleIsOn) {
    ProcStoreNum(-1, ConsoleMode);
    struct Case {
        std::string keys;
        int32_t operatingMode;
        std::string key;
        int64_t ms;
    } cases[] = {
        {"|", 0, "\x1b", 0},
        {"\x18", -1, "\x18", 0},
        // CTRL-X ends a wait only in demo and training mode; then the key
        // file is used up and reads as ESC.
        {"\x18", 0, "\x1b", 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(test::PlayKeysFromFile(c.keys, 8));
        ProcStoreNum(c.operatingMode, OperatingMode);
        int32_t limit = 1000;
        std::string key;
        int64_t ms = clock.MonotonicMs();
        WaitKeyOrTimeout(limit, key, 1);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(clock.MonotonicMs() - ms, c.ms);
    }
    // Mode 0 never reads keys, and the caller's cancel reads as ESC.
    SetCancelRequested(true);
    ProcStoreNum(0, KeyFileInput);
    int32_t limit = 20;
    std::string key;
    WaitKeyOrTimeout(limit, key, 0);
    EXPECT_EQ(key, "");
    WaitKeyOrTimeout(limit, key, 1);
    EXPECT_EQ(key, "\x1b");
}

}  // namespace
