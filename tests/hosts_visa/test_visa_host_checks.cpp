// The card host is a checker first: the golden requests pass its tables
// without a deviation, and each request spoiled in one place is caught by
// the row that names the place (and is refused, never approved).
#include <gtest/gtest.h>

#include <string>

#include "hosts_visa/golden_message.h"
#include "hosts_visa/visa_setup.h"

namespace {

const char kVisaHostChecksFs = '\x1c';

std::string GoldenText(const std::string& name) {
    const std::string block =
        test::GoldenMessage(std::string(NVX_TEST_SOURCE_DIR) + "/../golden/hosts/visa/" + name);
    // Between STX and the end character.
    return block.size() > 3 ? block.substr(1, block.size() - 3) : std::string();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(VisaHostChecks, GoldenRequestsPassAndSpoiledOnesAreCaught) {
    const std::string v = GoldenText("v_keyed_credit_sale.txt");
    peers::VisaMerchant m4 = test::visa::PeerMerchant();
    m4.family = '4';
    const std::string four = GoldenText("module4_keyed_sale.txt");
    ASSERT_FALSE(v.empty());
    ASSERT_FALSE(four.empty());
    struct Case {
        const char* name;
        char family;
        std::string text;
        char end;
        const char* field;  // the row that must report it; empty: none at all
    };
    const Case cases[] = {
        {"v golden", 'v', v, '\x03', ""},
        {"v ended with ETB", 'v', v, '\x17', "end character"},
        {"v class letter", 'v', Replaced(v, "0010D7788", "0010R7788"), '\x03', "header 31"},
        {"v extra separator", 'v', Replaced(v, "7500", std::string(1, kVisaHostChecksFs) + "7500"),
         '\x03', "field count"},
        {"v amount with a point", 'v', Replaced(v, "7500", "75.00"), '\x03', "amount"},
        {"v short merchant block", 'v', Replaced(v, "DEMO STORE ", "DEMO STORE"), '\x03',
         "merchant block"},
        {"v verification value cut", 'v', Replaced(v, "00711 123", "00711 12"), '\x03',
         "group 007"},
        {"v transaction code", 'v', Replaced(v, "000156N", "000154N"), '\x03', "transaction code"},
        {"4 golden", '4', four, '\x03', ""},
        {"4 host code of class 2", '4',
         Replaced(four, std::string(1, kVisaHostChecksFs) + "12",
                  std::string(1, kVisaHostChecksFs) + "11"),
         '\x03', "host code"},
        {"4 prefix", '4', Replaced(four, "l@HN", "l@HX"), '\x03', "prefix"},
        {"4 separator behind the flags", '4', four + std::string(1, kVisaHostChecksFs), '\x03',
         "field count"},
        {"4 verification field", '4', Replaced(four, "A0491 123", "A0493 123"), '\x03',
         "A049 field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<peers::VisaDeviation> out;
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.family = c.family;
        const peers::VisaRequest r = c.family == '4'
                                         ? peers::VisaHost::CheckModule4(c.text, c.end, m, 1, out)
                                         : peers::VisaHost::Check(c.text, c.end, m, 1, out);
        if (std::string(c.field).empty()) {
            EXPECT_TRUE(out.empty()) << out.front().field << ": " << out.front().got;
            EXPECT_EQ(r.deviations, 0);
            continue;
        }
        bool named = false;
        for (const auto& d : out) named = named || d.field.find(c.field) != std::string::npos;
        EXPECT_TRUE(named) << "no deviation of " << c.field << " among " << out.size();
        EXPECT_EQ(r.deviations, static_cast<int>(out.size()));
    }
}

// A spoiled request over the line is refused whatever the script says.
TEST(VisaHostChecks, DeviatingRequestIsNeverApproved) {
    peers::VisaHost host(test::visa::PeerMerchant(), {"approve:987654:M"});
    const std::string v = GoldenText("v_keyed_credit_sale.txt");
    const std::string spoiled = Replaced(v, "7500", "75.00");
    const std::string answer = host.Feed(peers::Frame(spoiled));
    ASSERT_EQ(host.Requests().size(), 1u);
    EXPECT_EQ(host.Requests()[0].action, "refused (deviation)");
    EXPECT_EQ(answer.find("00987654"), std::string::npos);
    EXPECT_GT(host.DeviationCount(), 0);
    // A damaged block check is refused with NAK and counted.
    std::string damaged = peers::Frame(v);
    damaged.back() = static_cast<char>(damaged.back() ^ 1);
    EXPECT_EQ(host.Feed(damaged), std::string(1, peers::kNak));
    EXPECT_EQ(host.BadFrames(), 1);
}

// Code k's debit table: the golden passes; a record spoiled in one place is
// caught by the row that names it.
TEST(VisaHostChecks, KDebitGoldenPassesAndSpoiledOnesAreCaught) {
    const std::string k = GoldenText("k_debit_sale.txt");
    ASSERT_FALSE(k.empty());
    const std::string fs(1, kVisaHostChecksFs);
    struct Case {
        const char* name;
        std::string text;
        const char* field;  // empty: no deviation at all
    };
    const Case cases[] = {
        {"golden", k, ""},
        {"header completed", Replaced(k, "0010R" + fs, "0010R7788" + fs), "header"},
        {"separator before the card", Replaced(k, fs + "54", fs + "54" + fs), "field count"},
        {"host code not digits", Replaced(k, fs + "544761", fs + "5X4761"), "host code"},
        {"PIN block cut", Replaced(k, "5EC0" + fs, fs), "PIN block field"},
        {"amount with a point", Replaced(k, "7500", "75.00"), "amount"},
        {"type letter", Replaced(k, "0000VI1 ", "0000VI4 "), "type letter"},
        {"approval field", Replaced(k, "0000VI1        ", "0000VI1X       "), "approval field"},
        {"no tail", Replaced(k, "0000VI1        " + fs, fs), "debit tail"},
        {"card type missing", Replaced(k, "0000VI1 ", "00001 "), "card type"},
        {"another card type", Replaced(k, "0000VI1 ", "0000VC1 "), "card type"},
    };
    // The debit entry is not the first: its tail carries the card's type.
    peers::VisaMerchant merchant = test::visa::PeerMerchant();
    merchant.kCardType = "VI";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<peers::VisaDeviation> out;
        const peers::VisaRequest r = peers::VisaHost::CheckKDebit(c.text, '\x03', merchant, 1, out);
        if (std::string(c.field).empty()) {
            EXPECT_TRUE(out.empty()) << out.front().field << ": " << out.front().got;
            EXPECT_EQ(r.typeLetter, "1");
            EXPECT_EQ(r.hostCode, "54");
            continue;
        }
        bool named = false;
        for (const auto& d : out) named = named || d.field.find(c.field) != std::string::npos;
        EXPECT_TRUE(named) << "no deviation of " << c.field << " among " << out.size();
    }
    // Over the line a spoiled k debit is refused in k's layout, code "12" at 15.
    peers::VisaHost host(merchant, {"approve:123456"});
    const std::string answer = host.Feed(peers::Frame(Replaced(k, "7500", "75.00")));
    ASSERT_EQ(host.Requests().size(), 1u);
    EXPECT_EQ(host.Requests()[0].kind, "k debit");
    EXPECT_EQ(host.Requests()[0].action, "refused (deviation)");
    ASSERT_GT(answer.size(), 17u);
    EXPECT_EQ(answer.substr(2 + 14, 2), "12") << answer;
}

}  // namespace
