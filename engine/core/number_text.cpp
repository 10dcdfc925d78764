#include "core/number_text.h"

#include <limits>

#include "core/amounts.h"
#include "core/slot_store.h"

namespace nvx {

namespace {

// Number texts are read back from their first 15 characters, so a result
// is held where it still reads back as itself: fifteen digits, or a minus
// and fourteen. Money totals of a large batch pass the 32-bit range of
// cents long before that.
constexpr int64_t kMostNumber = 999999999999999;
constexpr int64_t kLeastNumber = -99999999999999;

Text PlainNumber(int64_t v) {
    if (v > kMostNumber) v = kMostNumber;
    if (v < kLeastNumber) v = kLeastNumber;
    return std::to_string(v);
}

// A number text read as TextToNum reads it (its first 15 characters, "&H"
// hexadecimal, blanks before a sign) but in 64 bits, held at +/-2^62 so that
// a sum or difference of two never overflows; a product may, and is held.
int64_t Value(const Text& t) {
    const Text s = t.substr(0, 15);
    size_t pos = 0;
    int base = 10;
    if (s.size() >= 2 && s[0] == '&' && s[1] == 'H') {
        pos = 2;
        base = 16;
    }
    while (pos < s.size() && (s[pos] == ' ' || (s[pos] >= '\t' && s[pos] <= '\r'))) ++pos;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
    constexpr int64_t kHeld = int64_t{1} << 62;
    int64_t v = 0;
    for (; pos < s.size(); ++pos) {
        const unsigned char c = static_cast<unsigned char>(s[pos]);
        int d = 0;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        v = v > (kHeld - d) / base ? kHeld : v * base + d;
    }
    return negative ? -v : v;
}

int64_t Product(int64_t a, int64_t b) {
    int64_t p = 0;
    if (__builtin_mul_overflow(a, b, &p)) return (a < 0) != (b < 0) ? kLeastNumber : kMostNumber;
    return p;
}

}  // namespace

Text AddNumText(const Text& a, const Text& b) { return PlainNumber(Value(a) + Value(b)); }

Text SubNumText(const Text& a, const Text& b) { return PlainNumber(Value(a) - Value(b)); }

Text MulNumText(const Text& a, const Text& b) { return PlainNumber(Product(Value(a), Value(b))); }

Text DivNumText(const Text& a, int32_t n) {
    if (n == 0) return "0";
    return PlainNumber(Value(a) / n);
}

Text PercentOfNumText(const Text& a) {
    return PlainNumber(Product(Value(a), ProcFetchNum(PercentSetting)) / 100);
}

Text AbsNumText(const Text& a) {
    if (AmountSign(a) >= 0) return a;
    return MulNumText(a, "-1");
}

int32_t AmountSign(const Text& a) {
    int32_t v = TextToNum(NormalizeAmount(a));
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

int32_t FieldFirstCharCode(int32_t n) {
    if (n < 0 || n >= kRequestFieldCount) return 0;
    return CharCodeAt(ProcFetch(RequestField0 + n), 1);
}

int32_t FreeMemoryValue() { return 9999; }

int32_t BlockSizeOfLength(int64_t fileLength, int32_t b) {
    int64_t rest = fileLength - int64_t{b} * 1024;
    if (rest > 1024) return 1024;
    if (rest < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rest);
}

int32_t AlwaysZero(int32_t, int32_t) { return 0; }

}  // namespace nvx
