/*
 * Checks the running totals that AmountTotals keeps under a pair of numbers. The first argument
 * selects the action: 0 reads into the text, 1 adds, 2 subtracts, and negative values clear lists
 * or, as with -5, subtract. The totals outlive a call, so the fixture resets the engine around
 * each test.
 */
#include <gtest/gtest.h>

#include "core/amount_totals.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"

using namespace nvx;

namespace {

class AmountTotalsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEngineForTests();
        ProcStore(std::string(".."), DecimalChar);
    }
    void TearDown() override { ResetEngineForTests(); }
    // The text starts as junk to show that a read always replaces it, with an empty text when the
    // pair has no total.
    Text Read(int32_t a, int32_t b) {
        Text t = "junk";
        AmountTotals(0, a, b, t);
        return t;
    }
    void Add(int32_t a, int32_t b, const char* amount) {
        Text t = amount;
        AmountTotals(1, a, b, t);
    }
    void Sub(int32_t a, int32_t b, const char* amount) {
        Text t = amount;
        AmountTotals(2, a, b, t);
    }
};

}  // namespace

TEST_F(AmountTotalsTest, AddSubtractAndRead) {
    Add(3, 1, "500");
    Add(3, 1, "250");
    EXPECT_EQ(Read(3, 1), "750");
    Sub(3, 1, "1000");
    EXPECT_EQ(Read(3, 1), "-250");
    Sub(7, 7, "100");  // never added: created with the total -100
    EXPECT_EQ(Read(7, 7), "-100");
    Text t = "25";
    AmountTotals(-5, 7, 7, t);  // any other mode subtracts
    EXPECT_EQ(Read(7, 7), "-125");
    EXPECT_EQ(t, "25");
}

// The repeated read shows that reading a missing pair does not create it. Zero amounts do not
// either, or the total would read "0" instead of empty.
TEST_F(AmountTotalsTest, MissingAndZeroAmountsCreateNothing) {
    EXPECT_EQ(Read(4, 2), "");
    EXPECT_EQ(Read(4, 2), "");
    Add(4, 2, "0");
    Add(4, 2, "0.00");
    Add(4, 2, "");
    EXPECT_EQ(Read(4, 2), "");
    Add(4, 2, "1");
    EXPECT_EQ(Read(4, 2), "1");
}

TEST_F(AmountTotalsTest, KeysStayApartAndListsClearSeparately) {
    struct Key {
        int32_t a;
        int32_t b;
        const char* amount;
    } keys[] = {{3, 1, "100"},     {1, 3, "200"},   {29, 0, "300"},  {30, 0, "400"},
                {126, 126, "500"}, {126, 3, "600"}, {0, 126, "700"}, {255, 255, "800"}};
    for (const auto& k : keys) Add(k.a, k.b, k.amount);
    for (const auto& k : keys) EXPECT_EQ(Read(k.a, k.b), k.amount) << k.a << "," << k.b;

    // Mode -2 clears the pairs whose first number is below 30, so 29 goes and 30 stays; -1 clears
    // the rest too.
    Text none;
    AmountTotals(-2, 0, 0, none);
    for (const auto& k : keys) EXPECT_EQ(Read(k.a, k.b), k.a < 30 ? "" : k.amount) << k.a;
    AmountTotals(-1, 0, 0, none);
    for (const auto& k : keys) EXPECT_EQ(Read(k.a, k.b), "") << k.a;
}

TEST_F(AmountTotalsTest, TotalsAreHeldInTwelveCharacters) {
    // Past the 32-bit range of cents a total goes on counting.
    Add(5, 5, "2000000000");
    Add(5, 5, "2000000000");
    EXPECT_EQ(Read(5, 5), "4000000000");
    Sub(6, 6, "2147483647");
    Sub(6, 6, "2147483647");
    EXPECT_EQ(Read(6, 6), "-4294967294");
    // One that no longer fits its twelve characters is held at the largest
    // that does, never cut to other digits.
    Add(7, 7, "999999999999");
    Add(7, 7, "1");
    EXPECT_EQ(Read(7, 7), "999999999999");
    // The minus sign takes one of the twelve characters, which leaves eleven digits. One more
    // subtracted would need thirteen characters, so the total stays where it is.
    Sub(8, 8, "99999999999");
    Sub(8, 8, "1");
    EXPECT_EQ(Read(8, 8), "-99999999999");
    EXPECT_EQ(Read(8, 8).size(), 12u);
}

TEST_F(AmountTotalsTest, StartsEmptyAfterReset) {
    Add(3, 1, "5");
    ResetEngineForTests();
    EXPECT_EQ(Read(3, 1), "");
}
