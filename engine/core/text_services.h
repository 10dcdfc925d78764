// Text and number services of the engine. Texts are byte strings; positions
// are 1-based; a position or count outside a text yields the empty text, 0 or
// no change, never an out-of-range access.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nvx {

using Text = std::string;

// Conversions and character codes.
Text NumToText(int32_t n);          // " 5", " 0", "-5"
Text RealToText(double x);          // rounds half away from zero
Text HexText(int32_t n);            // "FF"; negatives as 32-bit two's complement
Text OctText(int32_t n);
int32_t TextToNum(const Text& t);   // first 15 characters, "&H" hexadecimal, saturating
int32_t TextToInt(const Text& t);   // whole text, decimal only
int32_t TruncToInt(double x);
int32_t CharCode(const Text& t);    // first character as signed byte, 0 when empty
int32_t CharCodeAt(const Text& t, int32_t i);  // 0..255, 0 when outside
Text RepeatChar(int32_t n, int32_t code);
Text RepeatFirstChar(int32_t n, const Text& t);
Text SpaceText(int32_t n);
int32_t TextLength(const Text& t);
int32_t ShiftRightBits(int32_t v, int32_t k);
int32_t ShiftLeftBits(int32_t v, int32_t k);

// Cutting, trimming and case.
Text LeftText(const Text& t, int32_t n);
Text RightText(const Text& t, int32_t n);
Text MidTextFrom(const Text& t, int32_t i);
Text MidText(const Text& t, int32_t i, int32_t n);
Text TrimLeftText(const Text& t);   // blanks, line feeds and tabs
Text TrimRightText(const Text& t);
Text UpperText(const Text& t);
Text LowerText(const Text& t);

// In place.
void LeftJustifyInto(Text& v, const Text& t);
void RightJustifyInto(Text& v, const Text& t);
void SetMidText(Text& v, int32_t i, int32_t n, const Text& t);
void SetMidTextAll(Text& v, int32_t i, const Text& t);
void SetCharAt(Text& v, int32_t i, int32_t code);
void TrimLineEnd(Text& v);

// Searching and comparing.
int32_t FindText(const Text& t, const Text& p);
int32_t FindTextFrom(int32_t s, const Text& t, const Text& p);
int32_t TextEqual(const Text& a, const Text& b);
int32_t TextDiffers(const Text& a, const Text& b);
// The same plain compare under the name the request entry and the host
// modules give it: 1 when the texts differ in length or any byte, else 0.
inline int32_t TextNotEquals(const Text& a, const Text& b) { return TextDiffers(a, b); }
int32_t TextGreater(const Text& a, const Text& b);
int32_t TextLess(const Text& a, const Text& b);
int32_t TextNotLess(const Text& a, const Text& b);
int32_t TextNotGreater(const Text& a, const Text& b);

// Whether the text is digits only, and not empty: a value read as a number
// only where it is one, since "1a" would read as 1 and "" as 0. No sign and
// no blank passes; a caller that allows them trims or strips them first.
bool AllDigits(const Text& t);
// The same for the n characters from position i: false where the text holds
// fewer than n characters there.
bool AllDigits(const Text& t, int32_t i, int32_t n);

// Joining: any number of texts, copied before the join so that the target
// may be one of them.
template <typename... T>
Text ConcatText(const T&... parts) {
    Text out;
    (out.append(parts), ...);
    return out;
}
inline Text ConcatText2(const Text& a, const Text& b) { return ConcatText(a, b); }
inline Text ConcatText3(const Text& a, const Text& b, const Text& c) { return ConcatText(a, b, c); }
template <typename... T>
void ConcatTextInto(Text& target, const T&... parts) {
    target = ConcatText(Text(parts)...);
}

void ClearTextArray(std::vector<Text>& a);
void ClearNumArray(std::vector<int32_t>& a);

// CRC-16 of XMODEM/YMODEM (polynomial 0x1021, start 0), high byte first.
Text Crc16Text(const Text& t);

}  // namespace nvx
