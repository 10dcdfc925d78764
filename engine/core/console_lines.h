// Services of the boxed character-mode console that the engine's modules
// call in the order of their steps. The library has no console (ConsoleMode
// is off for every request and printing at a position shows nothing), so
// these change only what the caller can see: its own texts and results.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Draws a frame line and prints text on the console; with a = -1 the
// caller's text is emptied afterwards, whether or not the console is on.
void ScreenFrameLine(int32_t a, std::string& text, int32_t rowOffset, int32_t columnOffset);

// Remembers a non-zero column and returns it; with 0 prints the date and
// time beside the console position. Returns -1 while the console is on, else 0.
int32_t ShowDateTime(int32_t a);

// Puts a text into the console's keyboard buffer; no effect in the library.
void StuffKeyboard(const std::string& text);

// Writes message n over t so that it ends at position q - 1, cut to q - 1
// characters when longer; t keeps its length.
void OverlayMessage(int32_t n, int32_t q, std::string& t);
// The same with the message text given.
void OverlayText(const std::string& message, int32_t q, std::string& t);

}  // namespace nvx
