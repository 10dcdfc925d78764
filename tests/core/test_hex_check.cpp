#include <gtest/gtest.h>

#include "core/hex_check.h"
#include "core/text_services.h"

using namespace nvx;

TEST(HexCheck, HexTextToBytes) {
    struct Case {
        const char* in;
        int32_t width;
        Text want;
    } cases[] = {
        {"0200", 4, Text("\x02\x00", 2)},
        {"200", 3, Text("\x02\x00", 2)},
        {"12345", 4, Text("\x23\x45", 2)},
        {" ff\n", 2, Text("\xFF", 1)},
        {"D=", 2, Text("\x0D", 1)},
        {"==", 2, Text("\x00", 1)},
        {"", 4, Text("\x00\x00", 2)},
        {"AB", 0, Text()},
        {"AB", -4, Text()},
    };
    for (const auto& c : cases) EXPECT_EQ(HexToText(c.in, c.width), c.want) << c.in;

    Text track = HexToText("4111111111111111D2512F", 22);
    ASSERT_EQ(track.size(), 11u);
    EXPECT_EQ(static_cast<unsigned char>(track[8]), 0xD2);
    EXPECT_EQ(static_cast<unsigned char>(track[10]), 0x2F);
}

TEST(HexCheck, BytesToHexAndBack) {
    EXPECT_EQ(TextToHex(Text("\x02\x00", 2)), "0200");
    EXPECT_EQ(TextToHex("A"), "41");
    EXPECT_EQ(TextToHex(""), "");
    Text all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    Text hex = TextToHex(all);
    ASSERT_EQ(hex.size(), 512u);
    EXPECT_EQ(hex.substr(508), "FEFF");
    EXPECT_EQ(HexToText(hex, 512), all);
}

TEST(HexCheck, HexValue) {
    struct Case {
        const char* in;
        int32_t want;
    } cases[] = {{"ff", 255},
                 {"1A", 26},
                 {"", 0},
                 {"G1", 0},
                 {"3F8", 1016},
                 {"7FFFFFFF", 2147483647},
                 {"FFFFFFFFFFFF", 2147483647}};
    for (const auto& c : cases) EXPECT_EQ(HexToNum(c.in), c.want) << c.in;
}

TEST(HexCheck, Crc8005) {
    struct Case {
        const char* in;
        int32_t want;
    } cases[] = {{"123456789", 0xFEE8}, {"abc", 0xCADB}, {"", 0}};
    for (const auto& c : cases) {
        int32_t crc = 0;
        Crc16Text8005(c.in, crc);
        EXPECT_EQ(crc & 0xFFFF, c.want) << c.in;
    }
    // Fed line by line, the running value gives the CRC of the whole text,
    // however many high bits it has gathered on the way.
    int32_t crc = 0;
    Crc16Text8005("12345", crc);
    Crc16Text8005("6789", crc);
    EXPECT_EQ(crc & 0xFFFF, 0xFEE8);
    int32_t high = static_cast<int32_t>(0x7ABC0000);
    Crc16Text8005("123456789", high);
    EXPECT_EQ(high & 0xFFFF, 0xFEE8);
}

TEST(HexCheck, CheckDigitsOfPublicTestCards) {
    // Full card numbers from the card brands' published test sets: the last
    // digit is the check digit of the fifteen before it.
    const char* cards[] = {"4111111111111111", "4012888888881881", "5555555555554444",
                           "5105105105105100", "6011111111111117", "4000056655665556"};
    for (const char* card : cards) {
        Text number = card;
        EXPECT_EQ(Mod10CheckDigit(number.substr(0, number.size() - 1)),
                  number.substr(number.size() - 1))
            << card;
    }
    EXPECT_EQ(Mod10CheckDigit("123456789012345"), "2");
    // The weights start on the first digit: an even-length payload such as
    // that of a 15-digit card is not given its Luhn digit.
    EXPECT_EQ(Mod10CheckDigit("37828224631000"), "3");  // the Luhn digit is 5
    EXPECT_EQ(Mod10CheckDigit(""), "0");
    EXPECT_EQ(Mod10CheckDigit("4x1"), Mod10CheckDigit("401"));
}

TEST(HexCheck, ScrambledFieldShape) {
    EXPECT_EQ(ScrambleField(7, ""), "");
    Text account = "4111111111111111";
    Text s = ScrambleField(1234, account);
    ASSERT_EQ(s.size(), 32u);
    for (char c : s) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << s;
    EXPECT_EQ(ScrambleField(1234, account), s);
    EXPECT_NE(ScrambleField(1235, account), s);
    EXPECT_EQ(s.find(account), Text::npos);
}
