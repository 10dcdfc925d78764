/*
 * Keeps the colour table, current colour, pen and sound switch in one file-local state that the
 * statements change and the small queries at the end read back. PrintAt, DrawScreenLine and
 * BeepSignal hold the logic; the first two also write a slot, so their effect reaches beyond this
 * state. The registered reset sets the whole state to zeros, which is not the table that "~~" sets
 * up in PrintAt.
 */
#include "core/char_mode.h"

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "platform/clock.h"

namespace nvx {

namespace {

constexpr int kColourEntries = 7;
constexpr int64_t kBeepTicks = 6;

struct CharModeState {
    int32_t colours[kColourEntries] = {};
    int32_t currentColour = 0;
    int32_t penX = 0;
    int32_t penY = 0;
    int32_t soundSwitch = 0;
    void reset() { *this = CharModeState(); }
};

CharModeState state;

void ResetCharMode() { state.reset(); }
NVX_REGISTER_RESET(ResetCharMode);

bool IsColourEntry(int32_t i) { return i >= 0 && i < kColourEntries; }

}  // namespace

void PrintAt(const Text& t, int32_t row, int32_t column, int32_t colour) {
    if (t == "~~") {
        for (int32_t& c : state.colours) c = 0;
        state.colours[0] = 7;
        state.colours[2] = 7;
        state.currentColour = -1;
        ProcStoreNum(-1, AuxDisplayState);
        return;
    }
    // A column outside 0..6 is dropped silently, and the current colour stays as it was.
    if (row == -1) {
        if (IsColourEntry(column)) state.colours[column] = colour;
        return;
    }
    // Colour 4 is looked up in the table, other values are taken as given: right after "~~" entry
    // 4 is 0, so 4 makes the current colour 0 while 3 makes it 3.
    state.currentColour = colour == 4 ? state.colours[4] : colour;
}

void DrawScreenLine(int32_t type, int32_t x, int32_t y) {
    switch (type) {
        case -1:
        case 0:
            return;
        case 1:
            state.penX = x;
            state.penY = y;
            return;
        case 2: {
            // Only a positive value changes: 20 becomes -20, and a repeated call leaves it at -20.
            int32_t v = ProcFetchNum(ShownFieldLimit);
            // -(INT32_MIN) does not exist; it is negative already.
            if (v > 0) v = -v;
            ProcStoreNum(v, ShownFieldLimit);
            return;
        }
        default:
            // The pen moves in unsigned steps, so that no move overflows.
            state.penX =
                static_cast<int32_t>(static_cast<uint32_t>(state.penX) + static_cast<uint32_t>(x));
            state.penY =
                static_cast<int32_t>(static_cast<uint32_t>(state.penY) + static_cast<uint32_t>(y));
    }
}

void BeepSignal(int32_t type) {
    switch (type) {
        case -1:
            state.soundSwitch = state.soundSwitch == 0 ? 1 : 0;
            return;
        case 1:
            state.soundSwitch = 0;
            return;
        case 2:
            state.soundSwitch = 1;
            return;
        default:
            // A set switch means silence, so the pause, about 330 ms on the calling thread, is
            // skipped.
            if (state.soundSwitch == 0)
                platform::GetClock().SleepMs(platform::TicksToMs(kBeepTicks));
    }
}

int32_t SaveRestoreScreen(int32_t) { return ProcFetchNum(RequestSource) != 0 ? -1 : 0; }

int32_t CheckMemoryPool(int32_t) { return 0; }

void SetCursor(int32_t, int32_t) {}
void SetColour(int32_t, int32_t) {}
void OpenScreenWindow(int32_t, int32_t, int32_t, int32_t) {}
void ClearScreen() {}
void PortOutput(int32_t, int32_t) {}
void SoundTone(int32_t, int32_t) {}
void ClearKeyBuffer() {}
void MapMemoryPage(int32_t, int32_t) {}
void DiscardText(const Text&) {}

int32_t ExpandedMemoryPresent() { return 0; }
int32_t FreeMemoryProbe() { return -1; }
int32_t PrinterPortReady(int32_t) { return 1; }
int32_t ScreenMode() { return 0; }
int32_t CursorPosition() { return 0; }
int32_t MenuSelection() { return 0; }

int32_t CurrentColour() { return state.currentColour; }
int32_t ColourEntry(int32_t i) { return IsColourEntry(i) ? state.colours[i] : 0; }
int32_t PenX() { return state.penX; }
int32_t PenY() { return state.penY; }
int32_t SoundSwitch() { return state.soundSwitch; }

}  // namespace nvx
