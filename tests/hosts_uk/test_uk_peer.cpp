// The UK card host's own checks: the golden requests, written by hand from
// the record tables, pass them; a request with one field out of its place
// or form does not, and a resend must repeat the message before it.
#include <gtest/gtest.h>

#include "peers/hosts/uk/uk_host.h"
#include "support/golden_bytes.h"

namespace {

// The request heads below repeat these values: "1NVXUK0010001730120GB" is attempt digit 1,
// "NVXUK001", sequence 0001, "7301", type 20 and "GB".
const peers::UkTerminal kTerminal{"NVXUK001", "GB", "7301"};
// Kept as a string of its own because a hex escape takes in every hex digit after it: "\x1c2500"
// in one literal would not be the separator followed by 2500.
const std::string kFs(1, '\x1c');
const std::string kUs(1, '\x1f');

// With previous left null the message is checked as one with nothing before it, so a resend passed
// this way must count as a deviation.
int Deviations(const std::string& text, const peers::UkMessage* previous = nullptr) {
    peers::DeviationLog log;
    return peers::UkHost::Check(kTerminal, peers::UkHost::Read(text), previous, "m", log);
}

TEST(UkPeer, GoldenRequestsPass) {
    for (const char* name : {"authorization_keyed_sale.txt", "authorization_keyed_cashback.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Deviations(test::GoldenBytes("a", name)), 0);
    }
}

TEST(UkPeer, DeviatingRequestsAreFound) {
    const std::string head = "1NVXUK0010001730120GB";
    // The leading separator leaves the first subfield empty; the account, the expiry as year and
    // month (0512 is December 2005) and the issue number follow.
    const std::string card = kUs + "6759001234567890" + kUs + "0512" + kUs + "01";
    // Amounts are digits without a point, so 2500 stands for 25.00, and the cash back of 3000 is
    // above that total.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"attempt digit 0", "0NVXUK0010001730120GB" + kFs + card + kFs + "2500" + kFs + kFs},
        {"other terminal", "1NVXUK0010001730220GB" + kFs + card + kFs + "2500" + kFs + kFs},
        {"lower-case type", "1NVXUK00100017301a0GB" + kFs + card + kFs + "2500" + kFs + kFs},
        {"unknown type", "1NVXUK0010001730199GB" + kFs + card + kFs + "2500" + kFs + kFs},
        {"expiry month 13", head + kFs + kUs + "6759001234567890" + kUs + "0513" + kFs + "2500" + kFs + kFs},
        {"issue 00 sent", head + kFs + kUs + "6759001234567890" + kUs + "0512" + kUs + "00" + kFs + "2500" + kFs + kFs},
        {"short account", head + kFs + kUs + "67590012" + kUs + "0512" + kFs + "2500" + kFs + kFs},
        {"decimal point", head + kFs + card + kFs + "25.00" + kFs + kFs},
        {"one field too many", head + kFs + card + kFs + "2500" + kFs + kFs + kFs},
        {"cash back type without cash back",
         "1NVXUK0010001730104GB" + kFs + card + kFs + "2500" + kFs + kFs},
        {"cash back above the total",
         "1NVXUK0010001730104GB" + kFs + card + kFs + "2500" + kFs + kFs + kFs + kFs + "3000" + kFs + kFs},
        {"swiped type, keyed card", "1NVXUK0010001730110GB" + kFs + card + kFs + "2500" + kFs + kFs},
        {"swiped, wrong check", "1NVXUK0010001730110GB" + kFs + ";6759001234567890=0512101?0" + kFs +
                                    "2500" + kFs + kFs},
        {"resend without a first attempt", "2NVXUK0010001730126GB" + kFs + card + kFs + "2500" + kFs + kFs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Any count above zero passes, so a new case should be wrong only in the way its name
        // says, or another deviation could hide a missed one.
        EXPECT_GT(Deviations(c.text), 0) << peers::ShowControls(c.text);
    }
}

TEST(UkPeer, ResendRepeatsTheMessageBefore) {
    const std::string record = kFs + kUs + "6759001234567890" + kUs + "0512" + kFs + "2500" + kFs + kFs;
    const peers::UkMessage first = peers::UkHost::Read("1NVXUK0010001730120GB" + record);
    // Stops here if the first message deviates by itself, as the cases below would then prove
    // nothing about the resend.
    ASSERT_EQ(Deviations(first.text), 0);
    // The accepted resend moves the attempt from 1 to 2 and the type from 20 to 26, while sequence
    // 0001 and the record stay the same.
    const struct {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"attempt 2, type 26", "2NVXUK0010001730126GB" + record, true},
        {"attempt 3", "3NVXUK0010001730126GB" + record, false},
        {"type kept", "2NVXUK0010001730120GB" + record, false},
        {"other sequence", "2NVXUK0010002730126GB" + record, false},
        {"other record", "2NVXUK0010001730126GB" + kFs + kUs + "6759001234567890" + kUs + "0512" +
                             kFs + "2600" + kFs + kFs, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Deviations(c.text, &first) == 0, c.ok);
    }
}

}  // namespace
