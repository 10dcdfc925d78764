#include <gtest/gtest.h>

#include <string>

#include "core/card_masking.h"

namespace {

TEST(CardMasking, MasksCardsTracksAndVerificationValues) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"Luhn-valid account", "acct 4111111111111111 end", "acct 411111******1111 end"},
        {"not Luhn-valid stays", "ref 4111111111111112", "ref 4111111111111112"},
        {"too short stays", "411111111111", "411111111111"},
        {"track two", ";4111111111111111=25121010000012345?", ";411111******1111=*****************?"},
        {"track two, account not Luhn-valid", "5123456789012=2512101", "512345***9012=*******"},
        {"track one keeps the name", "%B4111111111111111^DOE/J^2512101?",
         "%B411111******1111^DOE/J^*******?"},
        {"track one without the closing caret", "4111111111111111^DOE", "411111******1111^DOE"},
        {"track data ends at a quote", "\"4111111111111111=2512\",\"next\"",
         "\"411111******1111=****\",\"next\""},
        {"tagged CVV", "<CVV>123<AVS>1 Main St", "<CVV>***<AVS>1 Main St"},
        {"every verification tag", "<CV2>12,<CVC>9876\"<CVv>5", "<CV2>**,<CVC>****\"<CVv>*"},
        {"empty tag value", "<CVV><AVS>x", "<CVV><AVS>x"},
        {"nothing to mask", "plain 12 text", "plain 12 text"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(nvx::MaskCardNumbers(c.in), c.out) << c.name;
}

TEST(CardMasking, LuhnCheck) {
    EXPECT_TRUE(nvx::LuhnValid("4111111111111111"));
    EXPECT_TRUE(nvx::LuhnValid("79927398713"));
    EXPECT_FALSE(nvx::LuhnValid("79927398710"));
    EXPECT_FALSE(nvx::LuhnValid(""));
    EXPECT_FALSE(nvx::LuhnValid("4111-1111"));
}

}  // namespace
