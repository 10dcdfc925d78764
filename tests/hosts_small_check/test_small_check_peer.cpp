// The checking host of "G" itself: a request that leaves its layout table
// is recorded as a deviation and never approved; a sequence number that
// comes twice is a deviation too.
#include <gtest/gtest.h>

#include "peers/block_host.h"
#include "peers/hosts/small_check/small_check_host.h"

namespace {

// The group separator. kCases calls Request() while the namespace's objects are being built, so
// this string and kHeader must stay above that table: within one file they are built in the order
// written.
const std::string kSmallCheckPeerFs(1, '\x1c');
// 41 characters: "V4", a setup item of 16, twelve zeros, "0200", six zeros and the separator. The
// type character is the first of the six zeros, at offset 34, which ReturnTypeCharacter overwrites
// with "R".
const std::string kHeader =
    "V4TERM0001MERCH001000000000000"
    "0200"
    "000000" +
    kSmallCheckPeerFs;

// Builds a request from groups, each closed by a separator. The leading "3", "0" and "6" are part
// of the layout: sequence 000007 travels as "3000007", an amount of 1250 as "01250" and again as
// "61250".
std::string Request(const std::string& sequence = "000007",
                    const std::string& card = "4@4111111111111111=3012",
                    const std::string& amounts = "01250" + kSmallCheckPeerFs + "61250") {
    return kHeader + card + kSmallCheckPeerFs + "3" + sequence + kSmallCheckPeerFs + amounts +
           kSmallCheckPeerFs;
}

struct Case {
    std::string name;
    std::string text;
    std::string field;  // the deviating field, empty when none
};

const Case kCases[] = {
    {"Good", Request(), ""},
    {"OtherSetupItem", "V4TERM0002MERCH001" + Request().substr(18), "header"},
    {"ReturnTypeCharacter", Request().replace(34, 1, "R"), "header type and end"},
    {"ExpiryBehindFs",
     kHeader + "4@4111111111111111" + kSmallCheckPeerFs + "3012" + kSmallCheckPeerFs + "3000007" +
         kSmallCheckPeerFs + "01250" + kSmallCheckPeerFs + "61250" + kSmallCheckPeerFs,
     "group count"},
    {"ShortSequence", Request("00007"), "sequence group"},
    {"DecimalInAmount",
     Request("000007", "4@4111111111111111=3012", "012.50" + kSmallCheckPeerFs + "612.50"),
     "amount group"},
    {"SecondAmountDiffers",
     Request("000007", "4@4111111111111111=3012", "01250" + kSmallCheckPeerFs + "61251"),
     "second amount group"},
    {"ShortAccount", Request("000007", "4@41111111=3012"), "account"},
};

class GRequestCheck : public ::testing::TestWithParam<Case> {};

TEST_P(GRequestCheck, DeviatingRequestsAreDeclined) {
    const Case& c = GetParam();
    peers::SmallCheckHost host('G', "TERM0001MERCH001", "0200");
    // Approval is scripted in every case, so a decline can only come from the host's own check.
    host.Script({"approve:654321"});
    const std::string answer = host.Feed(peers::Frame(c.text));
    const auto deviations = host.Deviations();
    // Ends the test before substr, which throws when its start lies past the end of the string.
    ASSERT_GT(answer.size(), 40u);
    // The reply code at places 36-37 (after ACK and STX: 38-39 of the bytes).
    const std::string code = answer.substr(37, 2);
    if (c.field.empty()) {
        EXPECT_TRUE(deviations.empty());
        EXPECT_EQ(code, "00");
        EXPECT_NE(answer.find("APPROVED 654321"), std::string::npos);
    } else {
        ASSERT_EQ(deviations.size(), 1u) << deviations[0].field;
        EXPECT_EQ(deviations[0].field, c.field);
        EXPECT_NE(code, "00");
        EXPECT_EQ(answer.find("APPROVED"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, GRequestCheck, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(GSequenceCheck, ASequenceNumberTwiceIsDeclined) {
    peers::SmallCheckHost host('G', "TERM0001MERCH001", "0200");
    // Two approvals are scripted, so the second decline is not for want of an answer. One host
    // object must take both requests, as it has to remember the first number.
    host.Script({"approve:654321", "approve:654322"});
    host.Feed(peers::Frame(Request("000007")));
    const std::string again = host.Feed(peers::Frame(Request("000007")));
    ASSERT_EQ(host.Deviations().size(), 1u);
    EXPECT_EQ(host.Deviations()[0].field, "sequence number");
    EXPECT_EQ(again.find("APPROVED"), std::string::npos);
}

}  // namespace
