// Amounts: integer texts of minor units with an optional leading "-".
// Slot 386 (DecimalChar) holds the decimal character recognised on input
// and, as its second character, the one written on display.
#pragma once
#include <cstdint>
#include <string>

#include "core/text_services.h"

namespace nvx {

// The amount as a minor-unit integer text with n decimals: missing decimals
// are filled with "0", extra decimals cut (not rounded).
Text NormalizeDecimals(const Text& amount, const int32_t& n);
Text NormalizeAmount(const Text& amount);
// NormalizeAmount of request field n (empty for a number outside 0..26).
Text GetFieldAmount(int32_t n);
// 1, 0 or -1 as a is above, equal to or below b (integer parts only).
int32_t CompareAmounts(const Text& a, const Text& b);
// Display text with the k-th decimal character of slot 386 before the last n
// digits; without such a character the normalised amount as it is.
Text FormatAmountText(const Text& amount, int32_t k, int32_t n);
Text FormatAmountText2(const Text& amount);
// The message text with the amount put in for its "#", right-aligned in the
// message's length.
Text MessageWithAmountText(const Text& amount, const Text& message);
// The same with the text of message m.
Text MessageWithAmount(const Text& amount, const int32_t& m);
// The text right-aligned in n characters, "0" on the left; a longer text
// keeps its last n characters; empty for n of 0 or below.
Text ZeroPadText(const Text& t, int32_t n);
// |v| zero-filled to n, "-" in the first position when v is negative.
Text FormatSignedNum(int32_t v, int32_t n);
// The same for an amount text (trimmed, "-" moved to the front).
Text FormatSignedAmount(const Text& t, int32_t n);
// Zero-filled to n with the sign over-punched into the last digit
// ("{", "A".."I" when not negative; "}", "J".."R" when negative).
Text FormatAmountField(const Text& t, int32_t n);

}  // namespace nvx
