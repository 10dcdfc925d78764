// The checking host of processor "p" on its own: the hand-written settlement
// message passes its table, every broken rule is a deviation, and a
// deviating message is refused, never taken.
#include <gtest/gtest.h>

#include <string>

#include "peers/hosts/settle_file/npc_file_reader.h"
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

// The private-label sale is read by its own table under its entry's item.
TEST(SettleFileHostPeer, ThePrivateLabelGoldenPassesAndEveryBrokenRuleIsADeviation) {
    const std::string item = "PLABEL123XYZQPLB7654321";
    peers::SettleFileHost host(kSettleHostItem);
    host.PrivateLabelItem(item);
    peers::DeviationLog ok;
    EXPECT_EQ(host.Check(test::GoldenBytes("p", "private_label_sale_message.txt"), "golden", ok), 0) << ok.Shown();
    const std::string fs(1, '\x1c');
    const std::string head = item + fs + "@01" + fs;
    const struct {
        const char* name;
        std::string text;
        int deviations;
    } broken[] = {
        // the amount no longer behind the account, and the expiry before it
        {"expiry sent", head + "589409731234563" + fs + "1230" + "25.00" + fs + fs, 2},
        {"nine digits without their prefix", head + "731234563" + "25.00" + fs + fs, 2},
        {"a separator in front of the amount", head + "589409731234563" + fs + "25.00" + fs + fs, 2},
        {"no closing field", head + "58940973123456325.00" + fs, 1},
        {"whole units", head + "5894097312345632500" + fs + fs, 1},
        {"no status letter", item + fs + "01" + fs + "58940973123456325.00" + fs + fs, 1},
    };
    for (const auto& b : broken) {
        peers::DeviationLog log;
        EXPECT_EQ(host.Check(b.text, b.name, log), b.deviations) << b.name << ": " << log.Shown();
    }
    // A deviating private-label sale is declined, the golden one approved
    // with its code in places 6-10.
    host.Script({"plapprove:54321", "plapprove:54321"});
    EXPECT_EQ(host.Feed(peers::Frame(head + "731234563" + "25.00" + fs + fs)),
              std::string(1, peers::kAck) + peers::Frame("0DECLINED       LAYOUT"));
    EXPECT_EQ(host.Feed(peers::Frame(test::GoldenBytes("p", "private_label_sale_message.txt"))),
              std::string(1, peers::kAck) + peers::Frame("1APPR54321"));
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

// The reader of the "NPC." file takes both golden files, and finds each
// broken rule of a file changed from the larger one.
TEST(SettleFileHostPeer, TheSettlementFileReaderTakesTheGoldenFilesAndFindsEveryBrokenRule) {
    for (const char* name : {"settlement_file_one_sale.txt", "settlement_st_two_sales.txt"}) {
        peers::DeviationLog log;
        EXPECT_EQ(peers::CheckNpcFile(test::GoldenBytes("p", name), name, log), 0) << log.Shown();
    }
    const std::string golden = test::GoldenBytes("p", "settlement_st_two_sales.txt");
    // Record r's place p (both 1-based counted from the file's first byte).
    auto at = [](size_t record, size_t place) { return record * 80 + place - 1; };
    auto changed = [&](size_t record, size_t place, const std::string& with) {
        std::string t = golden;
        t.replace(at(record, place), with.size(), with);
        return t;
    };
    std::string skipped = golden;
    for (size_t r = 3; r <= 5; ++r) skipped.replace(at(r, 75), 6, "00000" + std::to_string(r + 1));
    const struct {
        const char* name;
        std::string file;
        int deviations;
    } broken[] = {
        {"a line end behind every record", [&] {
             std::string t;
             for (size_t r = 0; r < golden.size() / 80; ++r) t += golden.substr(r * 80, 80) + "\r\n";
             return t;
         }(), 1},
        // the second detail and the trailers numbered one too high
        {"a record number skipped", skipped, 3},
        {"the batch count one more", changed(4, 3, "0000003"), 2},  // and the file trailer differs
        {"the store number's check digit", changed(1, 26, "5"), 1},
        {"a detail's amount", changed(3, 30, "0003026"), 1},       // the sum no longer the net
        {"a credit that is a sale", changed(3, 1, "2"), 2},         // place 47 and the net
        {"an addendum without its detail", changed(2, 1, "8"), 2},  // and the net is a sale short
        {"the file trailer's amounts", changed(5, 10, "4276"), 1},
    };
    for (const auto& b : broken) {
        peers::DeviationLog log;
        EXPECT_EQ(peers::CheckNpcFile(b.file, b.name, log), b.deviations) << b.name << ": " << log.Shown();
    }
}

}  // namespace
