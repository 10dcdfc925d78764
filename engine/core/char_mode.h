// The statements of the character-mode terminal that the engine's modules
// were written for. The library has no screen, keyboard, speaker or ports:
// these keep the little state that other code reads (a few slots, the
// colour table, the pen, the sound switch) and otherwise do nothing.
#pragma once
#include <cstdint>
#include <string>

#include "core/text_services.h"

namespace nvx {

// "~~" resets the colour table and stores -1 into slot 411; row -1 sets
// colour entry `column` to `colour`; otherwise the current colour changes
// and the text is shown nowhere.
void PrintAt(const Text& t, int32_t row, int32_t column, int32_t colour);
// 1 moves the pen to (x, y); types other than -1..2 move it by (x, y); 2
// makes slot 142 negative. No line is drawn.
void DrawScreenLine(int32_t type, int32_t x, int32_t y);
// -1 flips the sound switch, 1 clears it, 2 sets it; any other type pauses
// 6 ticks (the length of the beep) while the switch is clear.
void BeepSignal(int32_t type);
// Nothing is saved or restored: -1 while slot 233 is non-zero, else 0.
int32_t SaveRestoreScreen(int32_t type);
// The memory probe always finds enough memory: 0.
int32_t CheckMemoryPool(int32_t code);

// Statements that do nothing here.
void SetCursor(int32_t row, int32_t column);
void SetColour(int32_t foreground, int32_t background);
void OpenScreenWindow(int32_t top, int32_t left, int32_t bottom, int32_t right);
void ClearScreen();
void PortOutput(int32_t port, int32_t value);
void SoundTone(int32_t frequency, int32_t ticks);
void ClearKeyBuffer();
void MapMemoryPage(int32_t page, int32_t frame);
void DiscardText(const Text& t);

// Probes and queries with their fixed answers.
int32_t ExpandedMemoryPresent();         // 0: none present
int32_t FreeMemoryProbe();               // -1: enough memory
int32_t PrinterPortReady(int32_t port);  // 1: ready
int32_t ScreenMode();                    // 0
int32_t CursorPosition();                // 0
int32_t MenuSelection();                 // 0: no selection

// The state these statements keep, for the modules that read it.
int32_t CurrentColour();
int32_t ColourEntry(int32_t i);  // 0 outside 0..6
int32_t PenX();
int32_t PenY();
int32_t SoundSwitch();

}  // namespace nvx
