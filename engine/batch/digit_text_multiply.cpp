// The product of two fixed-point digit texts of the purchase-card records
// (quantity and unit price, four decimals each), scaled down by a million
// with rounding: the factors are taken apart into their last four digits and
// the rest, the low product is rounded to units of 10,000, the middle part
// to units of 100, and the high product is added whole. Every partial value
// is held in 64 bits, so twelve-digit fields of any value multiply without
// wrapping.
#include <cstdint>
#include <string>

#include "batch/settlement.h"

namespace nvx {

namespace {

// A part of a factor read the way the engine reads a number text: leading
// blanks skipped, then the digits up to the first other character, at most
// fifteen characters looked at. A part that is not a number reads as 0.
int64_t PartValue(const std::string& part) {
    const std::string t = part.substr(0, 15);
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    int64_t v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10 + (t[i] - '0');
    return v;
}

// Drops the last k decimal digits of a value that is not negative.
int64_t DropDigits(int64_t v, int k) {
    for (int i = 0; i < k; ++i) v /= 10;
    return v;
}

}  // namespace

void MultiplyRoundText(std::string& result, const std::string& p, const std::string& q) {
    // The result may be one of the factors: both are read before it is set.
    const std::string pc = p, qc = q;
    auto high = [](const std::string& x) { return x.size() > 4 ? x.substr(0, x.size() - 4) : std::string(); };
    auto low = [](const std::string& x) { return x.size() > 4 ? x.substr(x.size() - 4) : x; };
    const int64_t pH = PartValue(high(pc)), pL = PartValue(low(pc));
    const int64_t qH = PartValue(high(qc)), qL = PartValue(low(qc));
    const int64_t t = DropDigits(pL * qL + 5000, 4);
    const int64_t m = DropDigits(pL * qH + pH * qL + t + 50, 2);
    const int64_t h = pH * qH * 100;
    result = std::to_string(h + m);
}

}  // namespace nvx
