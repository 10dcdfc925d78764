/*
 * Pins down the text primitives with fixed inputs: number conversion, cutting, searching,
 * comparing, in-place editing and the checksum. They need no engine state, so there is no fixture.
 * Positions count from 1, and 0 from a search means not found.
 */
#include <gtest/gtest.h>

#include "core/text_services.h"

using namespace nvx;

TEST(TextServices, NumberTexts) {
    EXPECT_EQ(NumToText(0), " 0");
    EXPECT_EQ(NumToText(5), " 5");
    EXPECT_EQ(NumToText(-7), "-7");
    // Halves round away from zero. A negative value that rounds to zero gives "0", with neither
    // sign nor leading blank.
    EXPECT_EQ(RealToText(2.5), " 3");
    EXPECT_EQ(RealToText(-2.5), "-3");
    EXPECT_EQ(RealToText(-0.3), "0");
    EXPECT_EQ(HexText(255), "FF");
    EXPECT_EQ(HexText(-1), "FFFFFFFF");
    EXPECT_EQ(OctText(-1), "37777777777");
}

TEST(TextServices, TextToNumTable) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"&H1F", 31},          {"&h1F", 0},       {"  -12abc", -12}, {"0000000000000001", 0},
        {"99999999999", 2147483647}, {"&HFFFFFFFF", 2147483647}, {"", 0}, {"abc", 0},
        {"-99999999999", -2147483647 - 1}, {"  12ab", 12}, {"+7", 7},
    };
    // TextToNum reads 15 characters at most, so the 1 in sixteenth place is lost, while TextToInt
    // below still sees it. Values out of range stop at the 32-bit limits, and only a capital "&H"
    // marks hexadecimal.
    for (const auto& c : cases) EXPECT_EQ(TextToNum(c.text), c.value) << c.text;
    EXPECT_EQ(TextToInt("0000000000000001"), 1);
    EXPECT_EQ(TextToInt("&H1F"), 0);
}

TEST(TextServices, CuttingNeverLeavesTheText) {
    EXPECT_EQ(LeftText("ABC", 5), "ABC");
    EXPECT_EQ(LeftText("ABC", -1), "ABC");
    EXPECT_EQ(LeftText("ABC", 0), "");
    EXPECT_EQ(RightText("ABC", 2), "BC");
    EXPECT_EQ(MidText("ABCDE", 4, 9), "DE");
    EXPECT_EQ(MidText("ABCDE", 6, 1), "");
    EXPECT_EQ(MidText("ABCDE", 0, 1), "");
    EXPECT_EQ(MidText("ABCDE", 2, 0), "");
    EXPECT_EQ(MidTextFrom("ABCDE", 5), "E");
    EXPECT_EQ(MidTextFrom("ABCDE", 6), "");
    EXPECT_EQ(TrimLeftText("\rA"), "\rA");
    EXPECT_EQ(TrimRightText("A \t\n"), "A");
    // CharCode takes the byte as signed, 233 - 256 = -23; CharCodeAt takes it as unsigned and
    // gives 0 past the end.
    EXPECT_EQ(CharCode("\xE9x"), -23);
    EXPECT_EQ(CharCodeAt("\xE9x", 1), 233);
    EXPECT_EQ(CharCodeAt("A", 2), 0);
}

TEST(TextServices, SearchAndCompare) {
    EXPECT_EQ(FindText("", ""), 1);
    EXPECT_EQ(FindText("ABC", ""), 1);
    EXPECT_EQ(FindText("ABC", "D"), 0);
    EXPECT_EQ(FindTextFrom(3, "ABAB", "AB"), 3);
    EXPECT_EQ(FindTextFrom(0, "ABAB", "AB"), 1);
    EXPECT_EQ(FindTextFrom(9, "ABAB", "AB"), 0);
    EXPECT_EQ(TextLess("AB", "ABC"), 1);
    EXPECT_EQ(TextGreater("\x80", "A"), 1);  // bytes compare unsigned
    EXPECT_EQ(TextNotLess("A", "A"), 1);
}

TEST(TextServices, AllDigitsTable) {
    struct Case {
        const char* text;
        bool digits;
    } cases[] = {
        {"0123456789", true}, {"7", true},    {"", false},    {"-12", false},
        {"+12", false},       {" 12", false}, {"12 ", false}, {"1a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(AllDigits(c.text), c.digits) << c.text;
    // A piece must lie wholly inside the seven characters: 3 from position 6 would need an eighth.
    // An empty piece is not digits either.
    struct Piece {
        int32_t at, count;
        bool digits;
    } pieces[] = {
        {1, 3, true},  {5, 3, true},  {4, 1, false}, {6, 3, false},
        {8, 1, false}, {1, 0, false}, {0, 2, false},
    };
    for (const auto& p : pieces)
        EXPECT_EQ(AllDigits("123=567", p.at, p.count), p.digits) << p.at << "," << p.count;
}

TEST(TextServices, InPlaceKeepsLength) {
    std::string v = "ABCDE";
    // Only positions 4 and 5 are left in the text, so "xyz" is cut to "xy".
    SetMidText(v, 4, 5, "xyz");
    EXPECT_EQ(v, "ABCxy");
    SetMidText(v, 6, 1, "Q");
    EXPECT_EQ(v, "ABCxy");
    std::string l(5, 'x');
    LeftJustifyInto(l, "ab");
    EXPECT_EQ(l, "ab   ");
    LeftJustifyInto(l, "abcdefg");
    EXPECT_EQ(l, "abcde");
    std::string r(5, 'x');
    RightJustifyInto(r, "ab");
    EXPECT_EQ(r, "   ab");
    // Unlike the left-justified form, a text that is too long is taken whole and the target grows
    // from 5 to 7.
    RightJustifyInto(r, "abcdefg");
    EXPECT_EQ(r, "abcdefg");
    std::string s = "A";
    // The target is also the first and last source, so its old "A" has to be read before it is
    // overwritten.
    ConcatTextInto(s, s, std::string("B"), s);
    EXPECT_EQ(s, "ABA");
}

TEST(TextServices, Crc16) {
    EXPECT_EQ(Crc16Text("123456789"), std::string("\x31\xC3", 2));
    // The explicit length is needed because a plain literal would end at its first zero character.
    EXPECT_EQ(Crc16Text(""), std::string("\0\0", 2));
    EXPECT_EQ(Crc16Text("\x80"), std::string("\x91\x88", 2));
}
