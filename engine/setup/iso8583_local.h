// Small services the ISO 8583 builder needs from the engine's shared helpers
// (hexadecimal texts, number texts, amounts, the character tables and the
// engine log). They are kept here under their own names until the shared
// versions are folded in; each follows the shared routine's contract.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/text_services.h"

namespace nvx::iso_local {

// Each pair of hexadecimal digits of t (right-aligned in n digits, n made
// even, zero-filled on the left, a longer text keeping its last n digits)
// becomes one byte; a pair that is no hexadecimal number gives the value of
// its leading hexadecimal digit, or 0.
Text HexToText(const Text& t, int32_t n);
// Each byte as two upper-case hexadecimal digits.
Text TextToHex(const Text& t);

// Sign (1, 0, -1) of an amount text after it is normalised to two decimals
// with the decimal character of slot 386.
int32_t AmountSign(const Text& a);
// The amount without its sign; unchanged when it is not negative.
Text AbsNumText(const Text& a);
// The text right-aligned in n characters with "0" on the left; a longer
// text keeps its last n characters.
Text ZeroPadText(const Text& t, int32_t n);
Text FormatSignedNum(int32_t v, int32_t n);
Text FormatSignedAmount(const Text& t, int32_t n);

// Character-set translation through the two 256-byte tables of the table
// file (the first outward, the second inward); the file is read at first use.
Text TranslateCharset(const Text& t, int32_t flag);

// The engine log. Lines are kept (the most recent ones) for inspection.
void WriteLog(const Text& line);
void TraceToLog(const Text& label, const Text& data);
const std::vector<Text>& RecentLogLines();

// Data-file lookup in the program directory (slot 374): a bare name gets the
// directory in front; the name is matched without regard to case.
Text ResolveProgramFile(const Text& name);

}  // namespace nvx::iso_local
