// The checking host of processor "p" on its own: the hand-written settlement
// message passes its table, every broken rule is a deviation, and a
// deviating message is refused, never taken.
#include <gtest/gtest.h>

#include <string>

#include "peers/hosts/settle_file/settle_file_host.h"
#include "support/golden_bytes.h"

namespace {

constexpr const char* kSettleHostItem = "ABCDEFGHIXYZQIND1234567";

TEST(SettleFileHostPeer, TheGoldenMessagePassesAndEveryBrokenRuleIsADeviation) {
    peers::SettleFileHost host(kSettleHostItem);
    const std::string golden = test::GoldenBytes("p", "settlement_message.txt");
    peers::DeviationLog ok;
    EXPECT_EQ(host.Check(golden, "golden", ok), 0) << ok.Shown();
    EXPECT_EQ(host.Check(test::GoldenBytes("p", "keyed_sale_request.txt"), "golden sale", ok), 0) << ok.Shown();
    const std::string fs(1, '\x1c');
    const std::string sale = std::string(kSettleHostItem) + fs + "@XX" + fs + "4111111111111111" + fs;
    const struct {
        const char* name;
        std::string text;
        int deviations;
    } broken[] = {
        {"another merchant's item", "ABCDEFGHIXYZQIND7654321" + fs + "@42.75", 1},
        // the field count, and the header with the amount glued to it
        {"no separator", std::string(kSettleHostItem) + "@42.75", 2},
        {"no code", std::string(kSettleHostItem) + fs + "42.75", 1},
        {"whole units only", std::string(kSettleHostItem) + fs + "@4275", 1},
        {"one decimal", std::string(kSettleHostItem) + fs + "@427.5", 1},
        {"a field behind the amount", std::string(kSettleHostItem) + fs + "@42.75" + fs, 1},
        {"a letter in the amount", std::string(kSettleHostItem) + fs + "@4A.75", 1},
        {"sale: expiry month first", sale + "1230" + fs + "75.00" + fs, 1},
        {"sale: no status letter", std::string(kSettleHostItem) + fs + "XX" + fs + "4111111111111111" + fs + "3012" + fs + "75.00" + fs, 1},
        {"sale: whole units", sale + "3012" + fs + "7500" + fs, 1},
        {"sale: no closing field", sale + "3012" + fs + "75.00", 1},
    };
    for (const auto& b : broken) {
        peers::DeviationLog log;
        EXPECT_EQ(host.Check(b.text, b.name, log), b.deviations) << b.name << ": " << log.Shown();
    }
}

TEST(SettleFileHostPeer, ADeviatingMessageIsRefusedAndTheGoldenOneTaken) {
    peers::SettleFileHost host(kSettleHostItem);
    host.Script({"take:000001", "take:000002"});
    const std::string fs(1, '\x1c');
    EXPECT_EQ(host.Feed(peers::Frame(std::string(kSettleHostItem) + fs + "@4275")),
              std::string(1, peers::kAck) + peers::Frame("0LAYOUT"));
    EXPECT_EQ(host.Deviations(), 1) << host.DeviationText();
    EXPECT_EQ(host.Feed(peers::Frame(test::GoldenBytes("p", "settlement_message.txt"))),
              std::string(1, peers::kAck) + peers::Frame("1SETTLED 000002"));
    EXPECT_EQ(host.Deviations(), 1) << host.DeviationText();
}

}  // namespace
