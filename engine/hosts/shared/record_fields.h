// Helpers for the fixed-position records of every host family. Positions are
// 1-based as in the hosts' record tables; none of them ever lengthens a
// record by placing a piece, so a table's width is never overrun.
#pragma once
#include <cstdint>
#include <string>

namespace nvx::hostrec {

// Overwrites the characters from position at with piece, at most n of them
// (n < 0: the whole piece), never past the record's end.
void PlaceAt(std::string& record, int32_t at, const std::string& piece, int32_t n = -1);

// The text left-justified in n characters: cut to n, padded with blanks.
std::string LeftIn(const std::string& text, int32_t n);

// An amount (digits in minor units, an optional leading "-") right-justified
// in n digits with leading zeros; the sign takes the first place. A value
// that does not fit keeps its last n characters (its lowest digits).
std::string AmountIn(const std::string& amount, int32_t n);

// Whether an amount or a count (digits, an optional leading "-", blanks
// around) fits n places the way AmountIn and FormatSignedAmount place it:
// its digits, and the sign's place when negative, at most n.
bool FitsIn(const std::string& number, int32_t n);

}  // namespace nvx::hostrec
