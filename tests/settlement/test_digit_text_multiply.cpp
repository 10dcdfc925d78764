// The line-item product: two digit texts multiplied, scaled down by a
// million and rounded half up, with values far past 32 bits.
#include <gtest/gtest.h>

#include "batch/settlement.h"

namespace {

struct MultiplyCase {
    const char* p;
    const char* q;
    const char* expected;
};

const MultiplyCase kCases[] = {
    {"123456", "20000", "2469"},                      // 2469.12 rounded down
    {"000000015000", "000000020000", "300"},          // 1.5 x 2.0 with four decimals
    {"5000", "5000", "25"},                           // empty high parts
    {"1000", "0500", "1"},                            // 0.5 rounds up
    {"0001", "0001", "0"},                            // unpadded zero
    {"000000000000", "999999999999", "0"},
    {"000500000000", "000300000000", "150000000000"}, // high products past 32 bits
    {"999999999999", "999999999999", "999999999998000000"},
    {"004294967296", "000000010000", "42949673"},     // 2^32 x 0.01 (four decimals)
    {"000002500000", "000000000002", "5"},            // 250 x 0.0002 x 100
};

TEST(MultiplyRoundText, ProductScaledAndRounded) {
    for (const MultiplyCase& c : kCases) {
        SCOPED_TRACE(std::string(c.p) + " x " + c.q);
        std::string r = "stale";
        nvx::MultiplyRoundText(r, c.p, c.q);
        EXPECT_EQ(r, c.expected);
        // The product does not depend on the order of the factors.
        nvx::MultiplyRoundText(r, c.q, c.p);
        EXPECT_EQ(r, c.expected);
    }
}

// A caller multiplies a value in place: the factor is read before the result
// is stored into it.
TEST(MultiplyRoundText, ResultMayBeAFactor) {
    std::string v = "000000015000";
    nvx::MultiplyRoundText(v, v, "000000020000");
    EXPECT_EQ(v, "300");
    std::string w = "000000030000";
    nvx::MultiplyRoundText(w, "000000010000", w);
    EXPECT_EQ(w, "300");
}

}  // namespace
