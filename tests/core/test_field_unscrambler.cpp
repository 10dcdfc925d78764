#include <gtest/gtest.h>

#include "core/field_unscrambler.h"
#include "core/hex_check.h"
#include "core/text_services.h"
#include "crypt/hex_crypt.h"

using namespace nvx;

namespace {

// Texts that a settings line or a stored field can hold, and every byte value.
std::vector<Text> SampleTexts() {
    std::vector<Text> texts = {
        "A",
        "\"CBK\",\"DBK\",\"GBK\",\"\",\"x\"",
        "\"Merchant\xE9 \xFF\x80\",\"1\"",
        "4111111111111111",
        "1225",
        Text("\x00\x01\x00", 3),
    };
    Text all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    texts.push_back(all);
    Text reversed(all.rbegin(), all.rend());
    texts.push_back(reversed);
    Text pairs;  // every byte after every other byte, so each key meets each byte
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; b += 17) {
            pairs.push_back(static_cast<char>(a));
            pairs.push_back(static_cast<char>(b));
        }
    texts.push_back(pairs);
    return texts;
}

}  // namespace

TEST(FieldUnscrambler, TextsThatWereNeverScrambledComeBackUnchanged) {
    const char* plain[] = {"", "\"C1\",\"100\"", "\"abc", "41,11", "ABCD,"};
    for (const char* t : plain) EXPECT_EQ(UnscrambleText(0, t), t);
    EXPECT_EQ(UnscrambleText(77, "\"4142"), "\"4142");
}

TEST(FieldUnscrambler, UndoesTheFieldScramblerForEveryNumber) {
    const int32_t numbers[] = {0,        1,          2,  3,      255,        256,
                               1234 + 2, 999999 + 3, -1, -65536, 2147483647, -2147483647 - 1};
    for (const Text& t : SampleTexts()) {
        for (int32_t k : numbers) {
            Text s = ScrambleField(k, t);
            ASSERT_EQ(s.size(), 2 * t.size());
            EXPECT_EQ(UnscrambleText(k, s), t) << "k=" << k;
            EXPECT_EQ(UnscrambleText(k, LowerText(s)), t) << "lower case digits, k=" << k;
        }
    }
}

TEST(FieldUnscrambler, ReadsTheSettingsLineScrambledByTheGraphicalProgram) {
    CHexCrypt settingsLine;  // kind 2, as the settings model holds it
    for (const Text& t : SampleTexts()) {
        Text s = settingsLine.Encode(true, t);
        EXPECT_EQ(UnscrambleText(0, s), t);
        // The engine's own scrambler writes the same form for number 0.
        EXPECT_EQ(ScrambleField(0, t), s);
    }
}

TEST(FieldUnscrambler, AccountFieldsReadBackInTheGraphicalProgram) {
    // A stored record keys its account fields with its reference value plus
    // the field number; the history search decodes them with the same two.
    struct Case {
        const char* reference;
        int32_t field;
        const char* account;
    } cases[] = {{"123456", 2, "4111111111111111"},
                 {"000017", 3, "5555555555554444"},
                 {"999999", 2, "6011111111111117"}};
    for (const auto& c : cases) {
        Text stored = ScrambleField(TextToNum(c.reference) + c.field, c.account);
        CHexCrypt history(1);
        EXPECT_EQ(history.DecodeWithSeed(true, "eE" + stored, c.field, c.reference), c.account);
        CHexCrypt writer(1);
        EXPECT_EQ(writer.EncodeWithSeed(true, c.account, c.field, c.reference), "eE" + stored);
    }
}

TEST(FieldUnscrambler, DamagedTextsNeverReadOutside) {
    Text s = ScrambleField(5, "ABC");
    EXPECT_EQ(UnscrambleText(5, s + "7"), "ABC");  // a trailing odd digit is ignored
    EXPECT_EQ(UnscrambleText(5, "Z").size(), 0u);
    EXPECT_EQ(UnscrambleText(5, "ZZZZ").size(), 2u);  // non-digits count 0
    Text zz = UnscrambleText(5, "ZZ");
    Text zero = UnscrambleText(5, "00");
    EXPECT_EQ(zz, zero);
}
