/*
 * Pins down which characters the card routines hide and which they leave, by running tables of
 * input and expected text through them. MaskCardNumbers hides card numbers, track data and
 * verification values; MaskEveryCardNumber also hides runs of card length that fail the Luhn
 * check. Each hidden character becomes one star, so a text keeps its length and layout. Many rows
 * expect their input back unchanged, because amounts, dates and references must stay readable.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/card_masking.h"

namespace {

// The proof a number needs depends on what follows it. Standing alone it must pass the Luhn check:
// 4111111111111111 is masked, 4111111111111112 is not. Before = the account 5123456789012 is
// masked although it fails, but before D a number has to pass, since D also occurs as the sign of
// an amount.
TEST(CardMasking, MasksCardsTracksAndVerificationValues) {
    // Inside a run of digits the four digits in front of a track give its length and so its end:
    // 0037 is 16 account digits, the separator and 20 more, and the 22501700 behind stays
    // readable. 0053 counts the B, 16 digits, two carets, a name of 15 characters and 19 digits.
    // Literals are split after \x1c because a hex escape takes in every hex digit that follows it.
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"Luhn-valid account", "acct 4111111111111111 end", "acct 411111******1111 end"},
        {"not Luhn-valid stays", "ref 4111111111111112", "ref 4111111111111112"},
        {"too short stays", "411111111111", "411111111111"},
        {"track two", ";4111111111111111=25121010000012345?",
         ";411111******1111=*****************?"},
        {"track two, account not Luhn-valid", "5123456789012=2512101", "512345***9012=*******"},
        {"track one keeps the name", "%B4111111111111111^DOE/J^2512101?",
         "%B411111******1111^DOE/J^*******?"},
        {"track one without the closing caret", "4111111111111111^DOE", "411111******1111^DOE"},
        {"track data ends at a quote", "\"4111111111111111=2512\",\"next\"",
         "\"411111******1111=****\",\"next\""},
        {"track two behind its length prefix inside a message packed in digits",
         "0000012250170037"
         "4111111111111111=49121010000000000888"
         "22501700TERM0001",
         "0000012250170037"
         "411111******1111=********************"
         "22501700TERM0001"},
        {"track one behind its length prefix and format letter",
         "0053B4111111111111111^DEMO/CARDHOLDER^4912101000000000777"
         "0012",
         "0053B411111******1111^DEMO/CARDHOLDER^*******************"
         "0012"},
        {"a long run before a separator without a card in it stays", "00000000000000000001=5",
         "00000000000000000001=5"},
        {"track two ends at a frame's field separator",
         "D1\x1c"
         "4111111111111111=2512101\x1c"
         "75.00",
         "D1\x1c"
         "411111******1111=*******\x1c"
         "75.00"},
        {"track two with the separator D", ";4111111111111111D25121010000012345?",
         ";411111******1111D*****************?"},
        {"track two with D behind its length prefix inside a message packed in digits",
         "0000012250170037"
         "4111111111111111D49121010000000000888"
         "22501700TERM0001",
         "0000012250170037"
         "411111******1111D********************"
         "22501700TERM0001"},
        {"track two with D ends at the first character that is no digit",
         "5555555555554444D3012101F0A", "555555******4444D*******F0A"},
        {"D after a number that fails the Luhn check stays", "4111111111111112D2512101",
         "4111111111111112D2512101"},
        {"D after zeros (a signed amount of a message packed in digits) stays",
         "00000000000000000000D12345678", "00000000000000000000D12345678"},
        {"D without an expiry behind it is no track", "4111111111111111DONE",
         "411111******1111DONE"},
        {"the track of an account cut to its last four digits",
         "x ************1111=30121010000000000888", "x ************1111=********************"},
        {"the track of a masked account behind its length prefix inside a message packed in digits",
         "HEADER    01100037"
         "************1111D30121010000000000888"
         "000000000003A00003",
         "HEADER    01100037"
         "************1111D********************"
         "000000000003A00003"},
        {"the track of a masked account keeping its first six digits", "411111******1111=3012101",
         "411111******1111=*******"},
        {"a separator after four digits without stars in front is no track", "PIN 1111=3012101",
         "PIN 1111=3012101"},
        {"tagged CVV", "<CVV>123<AVS>1 Main St", "<CVV>***<AVS>1 Main St"},
        {"every verification tag", "<CV2>12,<CVC>9876\"<CVv>5", "<CV2>**,<CVC>****\"<CVv>*"},
        {"empty tag value", "<CVV><AVS>x", "<CVV><AVS>x"},
        {"a long run of digits without a card stays",
         "000000000000007500121319543600000119543612134912000101200100",
         "000000000000007500121319543600000119543612134912000101200100"},
        {"nothing to mask", "plain 12 text", "plain 12 text"},
        {"empty", "", ""},
    };
    // EXPECT_EQ does not end the test, so one run reports every failing row by its name.
    for (const Case& c : cases) EXPECT_EQ(nvx::MaskCardNumbers(c.in), c.out) << c.name;
}

// A host message in its printable form, as the host log and the trace
// write it: the account stands twice behind its length, inside long runs of
// digits.
TEST(CardMasking, AccountInsideAMessagePackedInDigits) {
    // Both accounts stand directly behind the digits 16, their length, with more digits after
    // them, so the card has to be found inside a run longer than a card number.
    const std::string message =
        "HEADER    0110723C858006C48096164111111111111111000000000000007500121319543600000119"
        "54361213491200010120010019543600TERM0001MERCH0001      0020903200900000001000201016"
        "4111111111111111003001";
    const std::string masked = nvx::MaskCardNumbers(message);
    EXPECT_EQ(masked.find("4111111111111111"), std::string::npos) << masked;
    const size_t first = masked.find("411111******1111");
    // Ends the test when nothing was masked: first + 1 would wrap from npos to 0, and the search
    // for the second account would start at the front.
    ASSERT_NE(first, std::string::npos) << masked;
    EXPECT_NE(masked.find("411111******1111", first + 1), std::string::npos) << masked;
    // These 38 characters are the 32 in front of the first account and its first six digits, which
    // masking keeps.
    EXPECT_EQ(masked.substr(0, 38), message.substr(0, 38));
}

// A card number written in groups, as a clerk types it or an outside
// program puts it in a request line, is masked in the engine's logs and
// traces; a grouped number that is no card stays readable.
TEST(CardMasking, CardNumbersWrittenInGroups) {
    // The first six and last four digits stay, counted without the separators: 3782 822463 10005
    // has 15 digits, so five become stars across two groups. Nineteen digits are taken whole even
    // where the first sixteen are a card, which leaves 1 110 readable at the end. The digits
    // 411111111117 are masked in groups but stay as one run. Zeros need a rule of their own, as
    // their Luhn sum of 0 passes.
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    } cases[] = {
        {"groups of four with blanks", "card \"4111 1111 1111 1111\"",
         "card \"4111 11** **** 1111\""},
        {"groups of four with dashes", "4111-1111-1111-1111", "4111-11**-****-1111"},
        {"blanks and dashes mixed", "4111 1111-1111 1111", "4111 11**-**** 1111"},
        {"a field of a request line", "\"C2\",\"5105 1051 0510 5100\",\"1210\",\"12.50\"",
         "\"C2\",\"5105 10** **** 5100\",\"1210\",\"12.50\""},
        {"the groups of an American Express card", "3782 822463 10005", "3782 82**** *0005"},
        {"twelve digits", "4111 1111 1117", "4111 11** 1117"},
        {"nineteen digits, the sixteen in front a card too", "4111 1111 1111 1111 110",
         "4111 11** **** ***1 110"},
        {"a card with its expiry behind it", "4111 1111 1111 1111 1210",
         "4111 11** **** 1111 1210"},
        {"a card behind another number", "ref 12 4111 1111 1111 1111",
         "ref 12 4111 11** **** 1111"},
        {"failing the Luhn check stays", "5105 1051 0510 5102", "5105 1051 0510 5102"},
        {"one digit off stays", "4111-1111-1111-1112", "4111-1111-1111-1112"},
        {"zeros, which pass the Luhn check, stay", "00 00 00 00 00 00 00 00",
         "00 00 00 00 00 00 00 00"},
        {"eleven digits stay", "4111 1111 111", "4111 1111 111"},
        {"twenty digits in groups without a card in them stay", "1234 5678 9012 3457 7890",
         "1234 5678 9012 3457 7890"},
        {"one run of twelve digits stays", "411111111117", "411111111117"},
    };
    for (const Case& c : cases) EXPECT_EQ(nvx::MaskCardNumbers(c.in), c.out) << c.name;
}

// What the clerk's program shows or logs: every run of 12 to 19 digits,
// a mistyped card number too, besides what MaskCardNumbers hides.
TEST(CardMasking, EveryCardNumberOfAWindow) {
    // From 12 to 19 digits the length alone decides, so twelve digits show six, two stars and
    // four. A run of twenty is too long for that and is changed only where a card is found in it:
    // four zeros before 4012888888881881 stay in front of the masked card. Groups join over one
    // blank or dash; 123456 and 789012 would make twelve digits, but two blanks keep them apart.
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    } cases[] = {
        {"one digit off a real card", "value \"4111111111111121\"", "value \"411111******1121\""},
        {"twelve digits", "411111111112", "411111**1112"},
        {"nineteen digits", "4111111111111111112", "411111*********1112"},
        {"eleven digits stay", "41111111111", "41111111111"},
        {"twenty digits stay whole but for a card in them", "00000000000000000001",
         "00000000000000000001"},
        {"a valid card as before", "4111111111111111", "411111******1111"},
        {"a track as before", ";4111111111111111=25121010000012345?",
         ";411111******1111=*****************?"},
        {"two runs", "1234567890123 and 9876543210987", "123456***0123 and 987654***0987"},
        {"groups of four with blanks", "value \"5105 1051 0510 5100\"",
         "value \"5105 10** **** 5100\""},
        {"groups of four with dashes, one digit off", "4111-1111-1111-1121", "4111-11**-****-1121"},
        {"the groups of an American Express card", "3782 822463 10005", "3782 82**** *0005"},
        {"a card run into its expiry", "41111111111111111230", "411111********111230"},
        {"a mistyped card run into its expiry, year first", "41111111111111213012",
         "411111**********3012"},
        {"a card glued behind zeros",
         "0000"
         "4012888888881881",
         "0000"
         "401288******1881"},
        {"groups too short for a card stay", "06-15-2026 12:00", "06-15-2026 12:00"},
        {"two blanks part two numbers", "123456  789012", "123456  789012"},
    };
    for (const Case& c : cases) EXPECT_EQ(nvx::MaskEveryCardNumber(c.in), c.out) << c.name;
}

TEST(CardMasking, LuhnCheck) {
    EXPECT_TRUE(nvx::LuhnValid("4111111111111111"));
    // Eleven digits pass, so the check itself sets no minimum of twelve. The Luhn sum is 70 here
    // and 67 with the last digit 0.
    EXPECT_TRUE(nvx::LuhnValid("79927398713"));
    EXPECT_FALSE(nvx::LuhnValid("79927398710"));
    // An empty text would sum to 0, a multiple of ten, so it has to be refused separately.
    EXPECT_FALSE(nvx::LuhnValid(""));
    EXPECT_FALSE(nvx::LuhnValid("4111-1111"));
}

}  // namespace
