/*
 * Checks arithmetic on whole numbers kept as text, together with sign tests and a few small
 * services. Operands are read leniently: blanks, hexadecimal and text that is no number are
 * accepted, and results come back as text. PercentOfNumText takes its rate from the PercentSetting
 * slot, so the rate must be stored before the call.
 */
#include <gtest/gtest.h>

#include "core/engine_reset.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"

using namespace nvx;

namespace {

class NumberTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEngineForTests();
        ProcStore(std::string(".."), DecimalChar);
    }
    void TearDown() override { ResetEngineForTests(); }
};

}  // namespace

TEST_F(NumberTextTest, ArithmeticOnNumberTexts) {
    // Fractions are dropped, so 7.25 + 1 gives 8; &H10 is 16, and text without a number counts as
    // 0. Results may pass the 32-bit range but stop at 15 characters, sign included: 15 nines
    // above zero, 14 nines below.
    struct Case {
        Text (*op)(const Text&, const Text&);
        const char* a;
        const char* b;
        const char* want;
    } cases[] = {
        {AddNumText, "100", "-250", "-150"},
        {AddNumText, " 7", "", "7"},
        {AddNumText, "7.25", "1", "8"},
        {AddNumText, "&H10", "1", "17"},
        {AddNumText, "abc", "x", "0"},
        {AddNumText, "2147483647", "1", "2147483648"},
        {AddNumText, "-2147483648", "-1", "-2147483649"},
        {AddNumText, "999999999999999", "1", "999999999999999"},
        {AddNumText, "-99999999999999", "-1", "-99999999999999"},
        {AddNumText, "99999999999999999999", "0", "999999999999999"},
        {SubNumText, "5", "7", "-2"},
        {SubNumText, "", "100", "-100"},
        {SubNumText, "-2147483648", "1", "-2147483649"},
        {SubNumText, "-99999999999999", "1", "-99999999999999"},
        {MulNumText, "-12", "3", "-36"},
        {MulNumText, "0", "-5", "0"},
        {MulNumText, "100000", "100000", "10000000000"},
        {MulNumText, "-100000", "100000", "-10000000000"},
        {MulNumText, "999999999999999", "999999999999999", "999999999999999"},
        {MulNumText, "-999999999999999", "999999999999999", "-99999999999999"},
        {MulNumText, "&HFFFFFFFFFFFFF", "&HFFFFFFFFFFFFF", "999999999999999"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.op(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST_F(NumberTextTest, DivisionAndPercentage) {
    // Quotients are cut toward zero, so -7 / 2 gives -3, and division by 0 answers 0. The smallest
    // 32-bit number divided by -1 must not overflow.
    struct Div {
        const char* a;
        int32_t n;
        const char* want;
    } divs[] = {{"-7", 2, "-3"},
                {"7", 0, "0"},
                {"9", 3, "3"},
                {"-2147483648", -1, "2147483648"},
                {"-99999999999999", -1, "99999999999999"},
                {"", 5, "0"}};
    for (const auto& d : divs) EXPECT_EQ(DivNumText(d.a, d.n), d.want) << d.a << "/" << d.n;

    ProcStoreNum(15, PercentSetting);
    // 15 percent of 1999 is 299.85, cut to 299; the negative amount is cut toward zero as well.
    EXPECT_EQ(PercentOfNumText("1999"), "299");
    EXPECT_EQ(PercentOfNumText("-1999"), "-299");
    ProcStoreNum(0, PercentSetting);
    EXPECT_EQ(PercentOfNumText("1999"), "0");
}

TEST_F(NumberTextTest, AbsoluteValueAndSign) {
    EXPECT_EQ(AbsNumText("-125"), "125");
    EXPECT_EQ(AbsNumText("125"), "125");
    EXPECT_EQ(AbsNumText("abc"), "abc");  // not negative: returned as it is
    EXPECT_EQ(AbsNumText(" 12"), " 12");  // not reformatted
    // Unlike the sums above, the sign takes fractions into account: -0.01 is negative, while 0.004
    // counts as zero.
    struct Sign {
        const char* a;
        int32_t want;
    } signs[] = {{"5", 1},      {"-5", -1},   {"0", 0}, {"", 0},
                 {"-0.01", -1}, {"0.004", 0}, {"x", 0}, {" 12.5 ", 1}};
    for (const auto& s : signs) EXPECT_EQ(AmountSign(s.a), s.want) << s.a;
}

TEST_F(NumberTextTest, SmallServices) {
    ProcStore(std::string(""), RequestField0 + 3);
    EXPECT_EQ(FieldFirstCharCode(3), 0);
    ProcStore(std::string("\xE9x"), RequestField0 + 4);
    // The byte E9 must come out as 233, not as a negative char value.
    EXPECT_EQ(FieldFirstCharCode(4), 233);
    EXPECT_EQ(FieldFirstCharCode(-1), 0);
    EXPECT_EQ(FieldFirstCharCode(27), 0);
    EXPECT_EQ(FreeMemoryValue(), 9999);
    EXPECT_EQ(AlwaysZero(5, 7), 0);

    // The size is what remains of 2500 after b blocks of 1024, at most 1024. Block 2 leaves 2500 -
    // 2048 = 452; block 3 gives -572, as the result is not raised to 0.
    struct Block {
        int32_t b;
        int32_t want;
    } blocks[] = {{0, 1024}, {1, 1024}, {2, 452}, {3, -572}};
    for (const auto& b : blocks) EXPECT_EQ(BlockSizeOfLength(2500, b.b), b.want) << b.b;
}
