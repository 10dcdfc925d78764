// Acceptance of processor "P" the way a caller goes: a demonstration copy
// started by a real "I1", its first merchant switched to "P" and its link on
// the checking host over loopback TCP. Every request goes through
// D32NXProcess; after every scenario the host saw no deviation.
#include "hosts_retail_p/retail_p_support.h"

namespace {

using namespace nvx;
using retail_p_test::RetailShown;

constexpr const char* kRetailAccount = "4111111111111111";

std::string RetailSale(const std::string& amount) {
    return std::string("\"C1\",\"") + kRetailAccount + "\",\"1230\",\"" + amount + "\"";
}

class RetailTcp : public retail_p_test::RetailAcceptance {
  protected:
    void SetUp() override {
        RetailAcceptance::SetUp();
        host_ = std::make_unique<peers::RetailHost>(RetailHostSetup());
        host_->ServeTcp();
        UseRetailHost(host_->port());
    }
    void TearDown() override {
        host_->Stop();
        RetailAcceptance::TearDown();
    }
    void ExpectNoDeviation() {
        for (const auto& d : host_->Deviations())
            ADD_FAILURE() << d.message << " " << d.field << ": expected " << d.expected << ", got " << d.got
                          << " in " << RetailShown(host_->Received());
    }
    void ExpectNoCardData() {
        const std::string all = RetailLogs();
        EXPECT_FALSE(all.empty());
        const size_t at = all.find(kRetailAccount);
        EXPECT_EQ(at, std::string::npos) << RetailShown(all.substr(at > 100 ? at - 100 : 0, 200));
    }
    size_t ApprovedLines() {
        size_t n = 0;
        for (const auto& s : RetailSales())
            if (s[0] == "C1" && LeftText(s[25], 1) == "A") ++n;
        return n;
    }
    size_t Kinds(const std::string& kind) {
        size_t n = 0;
        for (const auto& m : host_->Messages())
            if (m.kind == kind) ++n;
        return n;
    }
    std::unique_ptr<peers::RetailHost> host_;
};

struct RetailScenario {
    std::string name;
    std::string action;
    std::string flag;
    int message;       // a message text the answer carries (0: none)
    std::string text;  // or a text of the host's
};

void PrintTo(const RetailScenario& s, std::ostream* os) { *os << s.name; }

const RetailScenario kRetailScenarios[] = {
    {"Approved", "approve:654321", "Y", 0, "654321"},
    {"DeclinedCallCentre", "decline:C:05", "N", 608, " 05"},
    {"DeclinedOtherLetter", "decline:Q:12", "N", 0, "CODE Q 12"},
    {"Silence", "silent", "N", 104, ""},
    {"Garbage", "garbage", "N", 0, ""},
    // The answer of a totals inquiry, not of a sale.
    {"WrongSequence", "wrong-sequence", "N", 0, ""},
};

class RetailSaleAnswers : public RetailTcp, public ::testing::WithParamInterface<RetailScenario> {};

TEST_P(RetailSaleAnswers, AnsweredAndStoredAsTheHostSays) {
    const RetailScenario& s = GetParam();
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request(RetailSale("75.00"));
    EXPECT_EQ(LeftText(answer, 1), s.flag) << RetailShown(answer);
    if (s.message != 0) EXPECT_NE(answer.find(MessageText(s.message)), std::string::npos) << RetailShown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << RetailShown(answer);
    const auto messages = host_->Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(RetailShown(messages[0].raw), RetailShown(test::GoldenBytes("P", "authorization_keyed_sale.txt")));
    EXPECT_EQ(Kinds("sale"), 1u);
    EXPECT_EQ(Kinds("follow-up"), 0u);
    EXPECT_EQ(ApprovedLines(), s.flag == "Y" ? 1u : 0u);
    ExpectNoDeviation();
    ExpectNoCardData();
}

INSTANTIATE_TEST_SUITE_P(Sales, RetailSaleAnswers, ::testing::ValuesIn(kRetailScenarios),
                         [](const auto& info) { return info.param.name; });

}  // namespace
