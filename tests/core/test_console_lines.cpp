/*
 * Checks the text helpers behind the console lines: overlaying a message on a line, emptying a
 * frame line, and the column kept for the date and time. ConsoleMode, a shared slot, changes what
 * ShowDateTime returns, so the engine is reset before a test.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/console_lines.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace {

class ConsoleLinesTest : public ::testing::Test {
protected:
    void SetUp() override { nvx::ResetEngineForTests(); }
};

TEST_F(ConsoleLinesTest, OverlayWritesTheMessageToEndBeforeThePosition) {
    // Positions count from 1 and the message ends at q - 1: ABC with q 10 fills 7 to 9. With q 3
    // two places are left, and ABCDE is cut to AB.
    struct Case {
        std::string message;
        int32_t q;
        std::string before, after;
    } cases[] = {
        {"ABC", 10, std::string(20, ' '), "      ABC           "},
        {"ABCDE", 3, "xxxxxx", "ABxxxx"},
        {"ABC", 1, "xxxx", "xxxx"},
        {"ABC", 0, "xxxx", "xxxx"},
        {"", 5, "xxxx", "xxxx"},
        {"ABC", 30, "xxxx", "xxxx"},  // beyond the text: the text keeps its length
        {"ABC", 4, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + "/" + std::to_string(c.q));
        std::string t = c.before;
        nvx::OverlayText(c.message, c.q, t);
        EXPECT_EQ(t, c.after);
        EXPECT_EQ(t.size(), c.before.size());
    }
}

TEST_F(ConsoleLinesTest, FrameLineEmptiesTheTextOnlyWithMinusOne) {
    for (int console : {0, -1}) {
        nvx::ProcStoreNum(console, nvx::ConsoleMode);
        std::string t = "line";
        nvx::ScreenFrameLine(-1, t, 0, 0);
        EXPECT_EQ(t, "");
        t = "line";
        nvx::ScreenFrameLine(4, t, 1, 1);
        EXPECT_EQ(t, "line");
    }
}

TEST_F(ConsoleLinesTest, ShowDateTimeRemembersTheColumn) {
    EXPECT_EQ(nvx::ShowDateTime(12), 12);
    EXPECT_EQ(nvx::ShowDateTime(0), 0);
    nvx::ProcStoreNum(-1, nvx::ConsoleMode);
    // With the console on, a column of 0 gives -1 instead of coming back unchanged.
    EXPECT_EQ(nvx::ShowDateTime(0), -1);
}

}  // namespace
