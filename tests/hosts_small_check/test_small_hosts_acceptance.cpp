// Acceptance of the small hosts "%", "1" and "6" the way a caller goes: a
// demonstration copy started by a real "I1", its first merchant switched to
// the processor, its link on the checking host over loopback TCP. Every sale
// goes through D32NXProcess; the host saw no deviation after any scenario,
// and the request equals the hand-written golden one.
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/small_check/small_check_host.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;

constexpr const char* kSmallHostsAcceptanceAccount = "4111111111111111";
constexpr const char* kSmallHostsAcceptanceSetupItem = "TERM0001MERCH001";

struct SmallHostsAcceptanceScenario {
    std::string name;
    char code;
    std::string action;
    std::string flag;
    std::string text;
};

// gtest finds this through argument-dependent lookup, so it must stay in the namespace of the
// type; without it a failure would print the struct's raw bytes.
void PrintTo(const SmallHostsAcceptanceScenario& s, std::ostream* os) { *os << s.name; }

// The action scripts the host, flag is the first character of the answer, and text must occur
// somewhere in it. Silence, garbage and a wrong sequence number must all end as "N". The approval
// code for "6" has five digits, for the others six.
const SmallHostsAcceptanceScenario kSmallHostsAcceptanceScenarios[] = {
    {"PercentApproved", '%', "approve:654321", "Y", "654321"},
    {"PercentDeclined", '%', "decline:DECLINED 05", "N", "DECLINED 05"},
    {"PercentApprovalInsideAWord", '%', "decline:DISAPPROVED 654321", "N", "DISAPPROVED"},
    {"PercentSilence", '%', "silent", "N", "NO ANSWER"},
    {"PercentGarbage", '%', "garbage", "N", ""},
    {"PercentWrongSequence", '%', "wrong-sequence", "N", ""},
    {"OneApproved", '1', "approve:654321", "Y", "654321"},
    {"OneDeclined", '1', "decline:DECLINED 05", "N", "DECLINED 05"},
    {"OneSilence", '1', "silent", "N", "NO ANSWER"},
    {"OneGarbage", '1', "garbage", "N", ""},
    {"OneWrongSequence", '1', "wrong-sequence", "N", ""},
    {"SixApproved", '6', "approve:65432", "Y", "65432"},
    {"SixDeclined", '6', "decline:DECLINED 05", "N", "DECLINED 05"},
    {"SixSilence", '6', "silent", "N", "NO ANSWER"},
    {"SixGarbage", '6', "garbage", "N", ""},
    {"SixWrongSequence", '6', "wrong-sequence", "N", ""},
};

class SmallHostSale : public fixed_check_test::HostAcceptance,
                      public ::testing::WithParamInterface<SmallHostsAcceptanceScenario> {
  protected:
    // The host is stopped before the base class takes down its own part. host_ is still null when
    // SetUp failed and the test body never ran.
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::SmallCheckHost> host_;
};

TEST_P(SmallHostSale, AnsweredAndStoredAsTheHostSays) {
    const SmallHostsAcceptanceScenario& s = GetParam();
    host_ = std::make_unique<peers::SmallCheckHost>(s.code, kSmallHostsAcceptanceSetupItem, "XX");
    // The order matters: the host listens before UseHost passes its port on, and link, record
    // layout and script are in place before the engine starts and the sale is sent.
    host_->ServeTcp();
    UseHost(host_->port(), s.code, kSmallHostsAcceptanceSetupItem, "R");
    // ACT EXP AMT gives the order of the values behind "C1" in the request below: the account,
    // 1230, 75.00.
    test::ReplaceLine(File("NORVALEX.REC"), 2, R"("S1","A:C1 020000,ACT EXP AMT")");
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer =
        Request(std::string("\"C1\",\"") + kSmallHostsAcceptanceAccount + "\",\"1230\",\"75.00\"");
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    const auto requests = host_->Requests();
    // One request in every scenario: neither silence nor garbage nor a wrong sequence number may
    // lead to a second sending.
    ASSERT_EQ(requests.size(), 1u);
    // The golden request depends on the processor alone, not on the scripted action: '%' reads
    // percent/sale.txt, '1' reads 1/sale.txt.
    const std::string golden = std::string(s.code == '%' ? "percent" : std::string(1, s.code)) + "/sale.txt";
    EXPECT_EQ(Shown(requests[0]), Shown(ReadGolden(golden)));
    size_t approved = 0;
    // Index 25 is the 26th field of a sales line; one starting with "A" counts as approved. A
    // declined sale may leave a line, but none marked this way.
    for (const auto& line : Sales())
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, s.flag == "Y" ? 1u : 0u);
    // ADD_FAILURE lets the loop go on, so every deviation is listed and not just the first.
    for (const auto& d : host_->Deviations())
        ADD_FAILURE() << d.field << ": expected " << d.expected << ", got " << Shown(d.got);
    const std::string logs = LogsTracesAndFiles();
    // The full account number must not turn up in anything collected from the run, whatever the
    // host answered.
    EXPECT_EQ(logs.find(kSmallHostsAcceptanceAccount), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sales, SmallHostSale, ::testing::ValuesIn(kSmallHostsAcceptanceScenarios),
                         [](const auto& info) { return info.param.name; });

// Processor "1" reads the card type of the shipped card ranges: an "FI"
// card is served by the module's second routine (no transaction code, no
// expiry, status letter "B" for a keyed card), a "TR" card gets the status
// letter "L". Each request equals its hand-written golden one.
struct CardScenario {
    std::string name;
    // The request carries the account but no card type; the engine has to find cardType itself,
    // and the test compares it after the sale.
    std::string account;
    std::string cardType;
    std::string action;
    std::string flag;
    std::string text;
    // Shared by the approved and the declined case of a card type, since the host's action comes
    // after the request and cannot change it.
    std::string golden;
};

void PrintTo(const CardScenario& s, std::ostream* os) { *os << s.name; }

const CardScenario kCardScenarios[] = {
    {"FiApproved", "7100000000000012", "FI", "approve:654321", "Y", "654321", "1/sale_fi.txt"},
    {"FiDeclined", "7100000000000012", "FI", "decline:DECLINED 05", "N", "DECLINED 05", "1/sale_fi.txt"},
    {"TrApproved", "7101000000000011", "TR", "approve:654321", "Y", "654321", "1/sale_tr.txt"},
    {"TrDeclined", "7101000000000011", "TR", "decline:DECLINED 05", "N", "DECLINED 05", "1/sale_tr.txt"},
};

class OneCardTypeSale : public fixed_check_test::HostAcceptance, public ::testing::WithParamInterface<CardScenario> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::SmallCheckHost> host_;
};

TEST_P(OneCardTypeSale, TheCardTypeDecidesTheRecord) {
    const CardScenario& s = GetParam();
    host_ = std::make_unique<peers::SmallCheckHost>('1', kSmallHostsAcceptanceSetupItem, "XX");
    // The record differs by card type, so the host is told which one to expect before the request
    // reaches it.
    host_->ExpectCardType(s.cardType);
    host_->ServeTcp();
    UseHost(host_->port(), '1', kSmallHostsAcceptanceSetupItem, "R");
    test::ReplaceLine(File("NORVALEX.REC"), 2, R"("S1","A:C1 020000,ACT EXP AMT")");
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request("\"C1\",\"" + s.account + "\",\"1230\",\"75.00\"");
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    // Checked apart from the golden request, so that a wrong card type shows up as such and not
    // only as differing bytes.
    EXPECT_EQ(ProcFetch(CardTypeCode), s.cardType);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Shown(requests[0]), Shown(ReadGolden(s.golden)));
    size_t approved = 0;
    for (const auto& line : Sales())
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, s.flag == "Y" ? 1u : 0u);
    for (const auto& d : host_->Deviations())
        ADD_FAILURE() << d.field << ": expected " << d.expected << ", got " << Shown(d.got);
    EXPECT_EQ(LogsTracesAndFiles().find(s.account), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(CardTypes, OneCardTypeSale, ::testing::ValuesIn(kCardScenarios),
                         [](const auto& info) { return info.param.name; });

}  // namespace
