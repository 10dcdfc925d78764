/*
 * Checks how amounts are read, compared and laid out as text. Most results depend on the
 * DecimalChar slot: its first character is the separator expected in input, its second the one
 * used for display. Normalised amounts are whole numbers of the smallest unit, so "12.5" becomes
 * "1250".
 */
#include <gtest/gtest.h>

#include "core/amounts.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "message_fixture.h"

using namespace nvx;

namespace {

class AmountsTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetEngineForTests(); }
    void TearDown() override { ResetEngineForTests(); }
    void Decimal(const char* d) { ProcStore(std::string(d), DecimalChar); }
};

}  // namespace

// With a separator the fraction is padded or cut to two digits, never rounded: "12.345" gives
// "1234". Without one the digits stand as they are, so "12" stays "12". Under ",," a point ends
// the number, and "12.50" gives "12".
TEST_F(AmountsTest, NormaliseUnderEachDecimalSetting) {
    struct Case {
        const char* setting;
        const char* in;
        const char* want;
    } cases[] = {
        {"..", "12.5", "1250"},   {"..", "12.345", "1234"}, {"..", "12", "12"},
        {"..", " 007.00", "700"}, {"..", "-3.1", "-310"},   {"..", "\t5.\n", "500"},
        {"..", ".5", "50"},       {"..", "-.05", "-5"},     {"..", "", "0"},
        {"..", "abc", "0"},       {"..", "1.2.3", "12"},    {",,", "12,50", "1250"},
        {",,", "12.50", "12"},    {",", "3,1", "310"},      {".", "-0.99", "-99"},
    };
    for (const auto& c : cases) {
        Decimal(c.setting);
        EXPECT_EQ(NormalizeAmount(c.in), c.want) << c.setting << " [" << c.in << "]";
    }
    Decimal("..");
    EXPECT_EQ(NormalizeDecimals("1.5", 3), "1500");
    // Zero or fewer decimals drop the fraction.
    EXPECT_EQ(NormalizeDecimals("1.5", 0), "1");
    EXPECT_EQ(NormalizeDecimals("1.5", -2), "1");
}

TEST_F(AmountsTest, FieldAmountAndComparison) {
    Decimal("..");
    ProcStore(std::string(" 9.99"), RequestField0 + 5);
    EXPECT_EQ(GetFieldAmount(5), "999");
    EXPECT_EQ(GetFieldAmount(27), "0");
    EXPECT_EQ(CompareAmounts("1250", "1300"), -1);
    EXPECT_EQ(CompareAmounts("1300", "1250"), 1);
    // These compare as equal although they differ after the point, so amounts with a fraction have
    // to be normalised before they are compared.
    EXPECT_EQ(CompareAmounts("12.50", "12.40"), 0);
    EXPECT_EQ(CompareAmounts("-5", "-5"), 0);
}

// A setting of one character has no display separator, so "12.50" is shown as "1250". Under ".,"
// the input "7.5" is read with a point and shown with a comma.
TEST_F(AmountsTest, DisplayFormats) {
    struct Case {
        const char* setting;
        const char* in;
        const char* want;
    } cases[] = {
        {"..", "1250", "12.50"}, {"..", "5", "0.05"},      {"..", "-3", "-0.03"},
        {"..", "12.5", "12.50"}, {"..", "0", "0.00"},      {"..", "-125", "-1.25"},
        {".", "12.50", "1250"},  {",,", "12,50", "12,50"}, {".,", "7.5", "7,50"},
    };
    for (const auto& c : cases) {
        Decimal(c.setting);
        EXPECT_EQ(FormatAmountText2(c.in), c.want) << c.setting << " " << c.in;
    }
    Decimal(",,");
    // The second argument picks the separator by its place in the setting, counted from one, and
    // the third gives the number of decimals. A place that does not exist, such as 0 or 3, leaves
    // the amount without a separator.
    EXPECT_EQ(FormatAmountText("1,5", 1, 4), "1,5000");
    EXPECT_EQ(FormatAmountText("15", 3, 2), "15");  // no third character
    EXPECT_EQ(FormatAmountText("15", 0, 2), "15");
}

// The amount replaces everything from "#" on, and the result is right-aligned to the message's
// length. A "." after the "#" asks for decimals; without it "1250" is shown as 12.
TEST_F(AmountsTest, MessageWithAmount) {
    Decimal("..");
    Text m = "Total #.xxx";
    ASSERT_EQ(m.size(), 11u);
    EXPECT_EQ(MessageWithAmountText("1250", m), "Total 12.50");
    EXPECT_EQ(MessageWithAmountText("1250", "Total #    "), "   Total 12");
    EXPECT_EQ(MessageWithAmountText("1250", "#.        "), "     12.50");
    EXPECT_EQ(MessageWithAmountText("123456", "Sum #."), "Sum 1234.56");  // longer: whole
    EXPECT_EQ(MessageWithAmountText("5", ""), "0");  // longer than the message: whole
    Decimal(".");
    EXPECT_EQ(MessageWithAmountText("1250", "Total #    "), " Total 1250");
}

// A text that is too long loses its leading digits. A minus sign takes the first place of the
// width, so -42 in five places is "-0042".
TEST_F(AmountsTest, FixedWidthForms) {
    EXPECT_EQ(ZeroPadText("123", 5), "00123");
    EXPECT_EQ(ZeroPadText("123456", 5), "23456");
    EXPECT_EQ(ZeroPadText("123", 0), "");
    EXPECT_EQ(ZeroPadText("123", -3), "");
    EXPECT_EQ(FormatSignedNum(-42, 5), "-0042");
    EXPECT_EQ(FormatSignedNum(42, 5), "00042");
    EXPECT_EQ(FormatSignedNum(-2147483647 - 1, 12), "-02147483648");
    EXPECT_EQ(FormatSignedNum(-5, 0), "");
    EXPECT_EQ(FormatSignedAmount(" -42 ", 5), "-0042");
    EXPECT_EQ(FormatSignedAmount("-", 3), "-00");
    struct Punch {
        const char* in;
        int32_t n;
        const char* want;
    } punches[] = {{"123", 6, "00012C"}, {"-120", 6, "00012}"}, {"120", 6, "00012{"},
                   {"-1", 6, "00000J"},  {"-9", 2, "0R"},       {"9", 1, "I"},
                   {"5", 0, ""},         {" -15 ", 4, "001N"}};
    for (const auto& p : punches) EXPECT_EQ(FormatAmountField(p.in, p.n), p.want) << p.in;
}

TEST_F(AmountsTest, MessageWithAmountReadsTheMessageTable) {
    Decimal("..");
    test::TempDir messages;
    test::LoadTestMessages(messages, {{40, "Total #.xxx"}, {41, "Amount"}});
    EXPECT_EQ(MessageWithAmount("1250", 40), "Total 12.50");
    EXPECT_EQ(MessageWithAmount("1250", 41), "    12");  // no "#", no "."
}
