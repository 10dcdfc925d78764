// Whole-number arithmetic on number texts, and a few small services of the
// same family. Inputs are read by the TextToNum rules (15 characters, "&H"
// hexadecimal, reading stops at the first non-digit); results are decimal
// texts without the leading blank of NumToText ("-5", "0", "125").
#pragma once
#include <cstdint>
#include <string>

#include "core/text_services.h"

namespace nvx {

// Sums, differences and products are worked in 64 bits and held at the
// largest texts that read back as themselves (999999999999999 and
// -99999999999999) rather than wrapped, so that a total never changes sign.
Text AddNumText(const Text& a, const Text& b);
Text SubNumText(const Text& a, const Text& b);
Text MulNumText(const Text& a, const Text& b);
// a / n truncated toward zero; "0" when n is 0.
Text DivNumText(const Text& a, int32_t n);
// a * (slot 382) / 100, truncated toward zero.
Text PercentOfNumText(const Text& a);
// a itself when it is not negative as an amount, else a * -1.
Text AbsNumText(const Text& a);
// 1, 0 or -1: the sign of the amount after it is normalised to two decimals.
int32_t AmountSign(const Text& a);

// Character code (0..255) of the first character of request field n; 0 when
// the field is empty or n is no field number.
int32_t FieldFirstCharCode(int32_t n);
// The free-memory figure shown in traces; memory is never short here.
int32_t FreeMemoryValue();
// The size of block b (1,024 bytes each) of a file of the given length: at
// most 1024, negative past the end.
int32_t BlockSizeOfLength(int64_t fileLength, int32_t b);
// Where a key code would be read in character mode: always 0.
int32_t AlwaysZero(int32_t a, int32_t b);

}  // namespace nvx
