#include "core/number_text.h"

#include <limits>

#include "core/amounts.h"
#include "core/slot_store.h"

namespace nvx {

namespace {

// A result as a plain decimal text, held at the 32-bit limits.
Text PlainNumber(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
    return std::to_string(v);
}

int64_t Value(const Text& t) { return TextToNum(t); }

}  // namespace

Text AddNumText(const Text& a, const Text& b) { return PlainNumber(Value(a) + Value(b)); }

Text SubNumText(const Text& a, const Text& b) { return PlainNumber(Value(a) - Value(b)); }

Text MulNumText(const Text& a, const Text& b) { return PlainNumber(Value(a) * Value(b)); }

Text DivNumText(const Text& a, int32_t n) {
    if (n == 0) return "0";
    return PlainNumber(Value(a) / n);
}

Text PercentOfNumText(const Text& a) {
    return PlainNumber(Value(a) * int64_t{ProcFetchNum(PercentSetting)} / 100);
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
