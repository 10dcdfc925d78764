/*
 * Checks the state that the character-screen calls leave behind: colour entries, pen position,
 * sound switch and a few slots. That state outlives a call, so the steps within a test build on
 * each other, and the fixture resets the engine around each test.
 */
#include <gtest/gtest.h>

#include "core/char_mode.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/clock.h"

using namespace nvx;

namespace {

class CharModeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEngineForTests();
        platform::SetClock(&clock);
    }
    void TearDown() override {
        // Takes the clock back before the fixture, which owns it, is destroyed.
        platform::SetClock(nullptr);
        ResetEngineForTests();
    }
    platform::ManualClock clock;
};

}  // namespace

TEST_F(CharModeTest, ColourTable) {
    // A value other than -1, so that the check below shows the ~~ call wrote the slot.
    ProcStoreNum(5, AuxDisplayState);
    PrintAt("~~", 3, 4, 5);
    EXPECT_EQ(ProcFetchNum(AuxDisplayState), -1);
    EXPECT_EQ(CurrentColour(), -1);
    const int32_t reset[] = {7, 0, 7, 0, 0, 0, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ColourEntry(i), reset[i]) << i;

    PrintAt("x", -1, 4, 12);
    EXPECT_EQ(ColourEntry(4), 12);
    PrintAt("x", -1, 7, 9);  // no such entry
    PrintAt("x", -1, -1, 9);
    EXPECT_EQ(ColourEntry(7), 0);
    PrintAt("hello", 2, 3, 4);
    // Colour 4 is looked up in the table, where entry 4 was set to 12; entry 6 still holds 0, and
    // there the number 6 itself results.
    EXPECT_EQ(CurrentColour(), 12);
    PrintAt("hello", 2, 3, 6);
    EXPECT_EQ(CurrentColour(), 6);
}

TEST_F(CharModeTest, PenAndSlot142) {
    DrawScreenLine(1, 10, 20);
    DrawScreenLine(3, 1, -2);
    DrawScreenLine(0, 99, 99);
    DrawScreenLine(-1, 99, 99);
    // Mode 1 sets the pen to 10, 20 and mode 3 moves it by 1, -2; modes 0 and -1 leave it alone.
    EXPECT_EQ(PenX(), 11);
    EXPECT_EQ(PenY(), 18);
    struct Case {
        int32_t before;
        // Mode 2 makes the slot negative rather than flipping its sign. The lowest int32_t has no
        // positive counterpart and must come through unchanged.
        int32_t after;
    } cases[] = {{5, -5}, {-5, -5}, {0, 0}, {-2147483647 - 1, -2147483647 - 1}};
    for (const auto& c : cases) {
        ProcStoreNum(c.before, ShownFieldLimit);
        DrawScreenLine(2, 0, 0);
        EXPECT_EQ(ProcFetchNum(ShownFieldLimit), c.after);
    }
}

TEST_F(CharModeTest, BeepPausesOnlyWhileSoundIsOff) {
    int64_t before = clock.MonotonicMs();
    BeepSignal(0);
    EXPECT_EQ(clock.MonotonicMs() - before, platform::TicksToMs(6));  // about a third of a second
    BeepSignal(2);
    before = clock.MonotonicMs();
    BeepSignal(0);
    EXPECT_EQ(clock.MonotonicMs(), before);
    // -1 toggles the switch, which the 2 above had turned on.
    BeepSignal(-1);
    EXPECT_EQ(SoundSwitch(), 0);
    BeepSignal(-1);
    EXPECT_EQ(SoundSwitch(), 1);
    BeepSignal(1);
    EXPECT_EQ(SoundSwitch(), 0);
}

TEST_F(CharModeTest, FixedAnswers) {
    ProcStoreNum(2, RequestSource);
    EXPECT_EQ(SaveRestoreScreen(1), -1);
    ProcStoreNum(0, RequestSource);
    EXPECT_EQ(SaveRestoreScreen(1), 0);
    EXPECT_EQ(CheckMemoryPool(3), 0);
    EXPECT_EQ(ExpandedMemoryPresent(), 0);
    EXPECT_EQ(FreeMemoryProbe(), -1);
    EXPECT_EQ(PrinterPortReady(1), 1);
    EXPECT_EQ(ScreenMode(), 0);
    EXPECT_EQ(CursorPosition(), 0);
    EXPECT_EQ(MenuSelection(), 0);
}
