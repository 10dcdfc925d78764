/*
 * Converts between numbers and texts, cuts, pads, overwrites, searches and compares byte strings,
 * and computes a checksum. Both number readers go through ReadInteger, which stops at the first
 * character that is no digit and clamps to 32 bits instead of failing. The ordering tests rest on
 * Compare, and the digit test for part of a text rests on how MidText clips. Nothing is kept
 * between calls, so the functions can be used in any order; those taking a non-const reference
 * change the caller's object, the others return a new value.
 */
#include "core/text_services.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace nvx {

namespace {

// Carriage return is not in this set, so "ab\r" passes TrimRightText unchanged; TrimLineEnd is the
// one that removes it.
bool IsTrimmed(char c) { return c == ' ' || c == '\n' || c == '\t'; }

// strtol-like reading with 32-bit saturation.
int32_t ReadInteger(std::string_view s, size_t pos, int base) {
    while (pos < s.size() && (s[pos] == ' ' || (s[pos] >= '\t' && s[pos] <= '\r'))) ++pos;
    bool neg = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        neg = s[pos] == '-';
        ++pos;
    }
    int64_t v = 0;
    bool saturated = false;
    for (; pos < s.size(); ++pos) {
        unsigned char c = static_cast<unsigned char>(s[pos]);
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        if (d >= base) break;
        // Once v exceeds 2 to the 40th it is frozen while the loop runs on. The last step
        // multiplied a value of at most 2 to the 40th by 16 or less, so v cannot overflow 64 bits
        // however many digits follow.
        if (!saturated) {
            v = v * base + d;
            if (v > int64_t{1} << 40) saturated = true;
        }
    }
    if (neg) v = -v;
    // Here neg matters only for a frozen value, since an ordinary negative v is never above the
    // maximum. "-3000000000" is not frozen and is clamped by the test below.
    if (saturated || v > std::numeric_limits<int32_t>::max())
        return neg ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

Text NumToText(int32_t n) {
    Text out(n >= 0 ? " " : "");
    out += std::to_string(n);
    return out;
}

Text RealToText(double x) {
    // Adding a half to the magnitude and cutting rounds halves outward: 2.5 gives " 3", -2.5 gives
    // "-3". The blank depends on x, not on the rounded value, so -0.3 gives "0" without one.
    double a = std::fabs(x) + 0.5;
    int64_t r = a >= 2147483647.0 ? 2147483647 : static_cast<int64_t>(a);
    if (x < 0) r = -r;
    Text out(x >= 0 ? " " : "");
    out += std::to_string(r);
    return out;
}

Text HexText(int32_t n) {
    static const char* kDigits = "0123456789ABCDEF";
    uint32_t u = static_cast<uint32_t>(n);
    Text out;
    // The loop body runs before the test so that 0 gives "0". Digits come out lowest first, hence
    // the insertion at the front.
    do {
        out.insert(out.begin(), kDigits[u & 15]);
        u >>= 4;
    } while (u);
    return out;
}

Text OctText(int32_t n) {
    uint32_t u = static_cast<uint32_t>(n);
    Text out;
    // For -1 this yields "37777777777": ten groups of three bits, then the two bits that remain of
    // 32.
    do {
        out.insert(out.begin(), static_cast<char>('0' + (u & 7)));
        u >>= 3;
    } while (u);
    return out;
}

int32_t TextToNum(const Text& t) {
    // Read where it stands: a number is fetched far too often for a copy.
    const std::string_view s = std::string_view(t).substr(0, 15);
    // The prefix must be the first two characters and in capitals; " &H10" is read as decimal and
    // gives 0. Values above the signed range clamp, so "&HFFFFFFFF" gives 2147483647, not the -1
    // from which HexText makes "FFFFFFFF".
    if (s.size() >= 2 && s[0] == '&' && s[1] == 'H') return ReadInteger(s, 2, 16);
    return ReadInteger(s, 0, 10);
}

int32_t TextToInt(const Text& t) { return ReadInteger(t, 0, 10); }

int32_t TruncToInt(double x) {
    // NaN fails every comparison and would fall through to the cast. Casting NaN or an
    // out-of-range double to an integer is undefined, so these tests must come first.
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

// Byte 0xE9 gives -23 here but 233 from CharCodeAt; the two are not interchangeable above 127.
int32_t CharCode(const Text& t) { return t.empty() ? 0 : static_cast<signed char>(t[0]); }

int32_t CharCodeAt(const Text& t, int32_t i) {
    if (i < 1 || static_cast<size_t>(i) > t.size()) return 0;
    return static_cast<unsigned char>(t[static_cast<size_t>(i) - 1]);
}

Text RepeatChar(int32_t n, int32_t code) {
    return n > 0 ? Text(static_cast<size_t>(n), static_cast<char>(code)) : Text();
}

Text RepeatFirstChar(int32_t n, const Text& t) {
    return n > 0 ? Text(static_cast<size_t>(n), t.empty() ? ' ' : t[0]) : Text();
}

Text SpaceText(int32_t n) { return RepeatChar(n, ' '); }
int32_t TextLength(const Text& t) { return static_cast<int32_t>(t.size()); }

// The count is taken modulo 32, as a shift by 32 or more is undefined: 33 shifts by 1, and 32
// leaves v as it is.
int32_t ShiftRightBits(int32_t v, int32_t k) { return v >> (static_cast<uint32_t>(k) & 31); }
int32_t ShiftLeftBits(int32_t v, int32_t k) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) << (static_cast<uint32_t>(k) & 31));
}

Text LeftText(const Text& t, int32_t n) {
    if (n == 0) return Text();
    // A negative count returns the whole text, as a count past the end does, whereas MidText
    // answers a negative count with the empty text.
    if (n < 0 || static_cast<size_t>(n) >= t.size()) return t;
    return t.substr(0, static_cast<size_t>(n));
}

Text RightText(const Text& t, int32_t n) {
    if (n == 0) return Text();
    if (n < 0 || static_cast<size_t>(n) >= t.size()) return t;
    return t.substr(t.size() - static_cast<size_t>(n));
}

Text MidTextFrom(const Text& t, int32_t i) {
    if (i < 1 || static_cast<size_t>(i) > t.size()) return Text();
    return t.substr(static_cast<size_t>(i) - 1);
}

Text MidText(const Text& t, int32_t i, int32_t n) {
    if (n < 1 || i < 1 || static_cast<size_t>(i) > t.size()) return Text();
    return t.substr(static_cast<size_t>(i) - 1, static_cast<size_t>(n));
}

Text TrimLeftText(const Text& t) {
    size_t p = 0;
    while (p < t.size() && IsTrimmed(t[p])) ++p;
    return t.substr(p);
}

Text TrimRightText(const Text& t) {
    size_t e = t.size();
    while (e > 0 && IsTrimmed(t[e - 1])) --e;
    return t.substr(0, e);
}

Text UpperText(const Text& t) {
    Text o = t;
    for (char& c : o)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return o;
}

Text LowerText(const Text& t) {
    Text o = t;
    for (char& c : o)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return o;
}

void LeftJustifyInto(Text& v, const Text& t) {
    size_t len = v.size();
    // The present length of v is the field width. The result is built in a copy first, so t may be
    // v itself.
    Text o = t.substr(0, len);
    o.resize(len, ' ');
    v = o;
}

void RightJustifyInto(Text& v, const Text& t) {
    size_t len = v.size();
    // A text as long as v or longer replaces it uncut, so v can grow here, unlike in
    // LeftJustifyInto.
    if (t.size() >= len) v = t;
    else v = Text(len - t.size(), ' ') + t;
}

void SetMidText(Text& v, int32_t i, int32_t n, const Text& t) {
    if (i < 1 || n < 1 || static_cast<size_t>(i) > v.size()) return;
    size_t start = static_cast<size_t>(i) - 1;
    size_t count = static_cast<size_t>(n);
    if (count > t.size()) count = t.size();
    // The length of v never changes. With v "abcde", i 4, n 5 and t "xyz", count drops from 5 to
    // 3, then to the 2 places left, giving "abcxy".
    if (count > v.size() - start) count = v.size() - start;
    v.replace(start, count, t, 0, count);
}

void SetMidTextAll(Text& v, int32_t i, const Text& t) {
    SetMidText(v, i, static_cast<int32_t>(t.size()), t);
}

void SetCharAt(Text& v, int32_t i, int32_t code) {
    if (i < 1 || static_cast<size_t>(i) > v.size()) return;
    v[static_cast<size_t>(i) - 1] = static_cast<char>(code);
}

void TrimLineEnd(Text& v) {
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.pop_back();
}

int32_t FindText(const Text& t, const Text& p) {
    size_t f = t.find(p);
    return f == Text::npos ? 0 : static_cast<int32_t>(f) + 1;
}

int32_t FindTextFrom(int32_t s, const Text& t, const Text& p) {
    if (s < 1) s = 1;
    size_t start = static_cast<size_t>(s) - 1;
    // A start just behind the last character is still allowed; there only an empty pattern is
    // found, at length + 1.
    if (start > t.size()) return 0;
    size_t f = t.find(p, start);
    return f == Text::npos ? 0 : static_cast<int32_t>(f) + 1;
}

namespace {
// A text that begins a longer one sorts before it, and digits compare as characters, so "10" is
// less than "9".
int Compare(const Text& a, const Text& b) {
    // std::string compares char as unsigned through char_traits<char>::compare
    // (memcmp), which is the byte order the engine wants.
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
}  // namespace

int32_t TextEqual(const Text& a, const Text& b) { return a == b ? 1 : 0; }
int32_t TextDiffers(const Text& a, const Text& b) { return a != b ? 1 : 0; }
int32_t TextGreater(const Text& a, const Text& b) { return Compare(a, b) > 0 ? 1 : 0; }
int32_t TextLess(const Text& a, const Text& b) { return Compare(a, b) < 0 ? 1 : 0; }
int32_t TextNotLess(const Text& a, const Text& b) { return Compare(a, b) >= 0 ? 1 : 0; }
int32_t TextNotGreater(const Text& a, const Text& b) { return Compare(a, b) <= 0 ? 1 : 0; }

bool AllDigits(const Text& t) {
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

bool AllDigits(const Text& t, int32_t i, int32_t n) {
    const Text piece = MidText(t, i, n);
    // MidText clips at the end of the text, so the length test is what rejects a short piece. For
    // n of 0 the lengths agree, and the empty piece is rejected by AllDigits.
    return TextLength(piece) == n && AllDigits(piece);
}

void ClearTextArray(std::vector<Text>& a) {
    for (auto& t : a) t.clear();
}
void ClearNumArray(std::vector<int32_t>& a) {
    for (auto& n : a) n = 0;
}

Text Crc16Text(const Text& t) {
    uint16_t crc = 0;
    for (unsigned char c : t) {
        // Each byte enters at the top and is shifted out bit by bit. For the single byte 0x01, crc
        // is 0x0100, seven shifts make it 0x8000, and the eighth drops the top bit and leaves
        // 0x1021. The result is two raw bytes, which may be zero.
        crc ^= static_cast<uint16_t>(c) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    Text out(2, '\0');
    out[0] = static_cast<char>(crc >> 8);
    out[1] = static_cast<char>(crc & 0xFF);
    return out;
}

}  // namespace nvx
