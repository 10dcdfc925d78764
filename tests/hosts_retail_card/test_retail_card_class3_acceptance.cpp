// Processor "P" for a merchant of industry class 3 (food and bar) through
// D32NXProcess: its settlement goes out in the STX-led "TDCCY00" blocks with
// the long header; the host's refusal keeps the batch whole and the rerun
// sends each record once.
#include "core/text_services.h"
#include "hosts_retail_card/retail_card_support.h"

namespace {

using namespace nvx;
using retail_card_test::RetailShown;

class RetailClass3 : public retail_card_test::RetailAcceptance {
  protected:
    void SetUp() override {
        RetailAcceptance::SetUp();
        host_ = std::make_unique<peers::RetailHost>(RetailHostSetup());
        host_->ServeTcp();
        UseRetailHost(host_->port());
        // The first merchant is a restaurant; its screens are the food and
        // bar screens ("C^T"), its host codes the shipped group "CPT".
        std::string set = test::ReadFile(File("NORVALEX.SET"));
        const size_t from = set.find('\n') + 1;
        std::string merchant = set.substr(from, set.find('\n', from) - from);
        const size_t retail = merchant.find(R"(,"R",)");
        ASSERT_NE(retail, std::string::npos);
        merchant.replace(retail, 5, R"(,"F",)");
        if (!merchant.empty() && merchant.back() == '\r') merchant.pop_back();
        test::ReplaceLine(File("NORVALEX.SET"), 2, merchant);
        test::ReplaceLine(File("NORVALEX.REC"), 1, R"("CREDIT","C^T")");
    }
    void TearDown() override {
        host_->Stop();
        for (const auto& d : host_->Deviations())
            ADD_FAILURE() << d.message << " " << d.field << ": expected " << d.expected << ", got " << d.got;
        RetailAcceptance::TearDown();
    }
    void TwoSales() {
        for (const char* amount : {"75.00", "80.25"}) {
            const std::string answer =
                Request(std::string(R"("C1","4111111111111111","1230",")") + amount + "\"");
            ASSERT_EQ(LeftText(answer, 1), "Y") << RetailShown(answer);
        }
    }
    std::vector<std::string> Settlements() {
        std::vector<std::string> out;
        for (const auto& m : host_->Messages())
            if (m.kind == "settlement") out.push_back(m.raw);
        return out;
    }
    size_t ApprovedSales() {
        size_t n = 0;
        for (const auto& s : RetailSales())
            if (s[0] == "C1" && LeftText(s[25], 1) == "A") ++n;
        return n;
    }
    std::unique_ptr<peers::RetailHost> host_;
};

std::string Concatenated(const std::vector<std::string>& v) {
    std::string all;
    for (const auto& t : v) all += t;
    return all;
}

TEST_F(RetailClass3, SettlementEqualsTheGoldenStreamAndClosesTheBatch) {
    host_->Script({"approve:654321", "approve:654322", "settle-accept"});
    StartOrFail("-XF");
    TwoSales();
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << RetailShown(answer);
    EXPECT_EQ(RetailShown(Concatenated(Settlements())),
              RetailShown(test::GoldenBytes("P", "settlement_two_sales_class3.txt")));
    EXPECT_EQ(ApprovedSales(), 0u);
    // The sales themselves keep the authorization frame (SOH, NUL, NUL,
    // STX), whose places a reversal counts.
    size_t sales = 0;
    for (const auto& m : host_->Messages())
        if (m.kind == "sale") {
            ++sales;
            EXPECT_EQ(RetailShown(m.raw.substr(0, 4)), "<01><00><00><02>");
        }
    EXPECT_EQ(sales, 2u);
}

// The host refuses the settlement (its answer to the closing block): the
// batch stays whole, and the rerun is the golden stream again.
TEST_F(RetailClass3, RefusedSettlementKeepsTheBatchAndTheRerunSendsEachRecordOnce) {
    host_->Script({"approve:654321", "approve:654322", "settle-refuse", "settle-accept"});
    StartOrFail("-XF");
    TwoSales();
    const std::string refused = Request("\"ST\"");
    EXPECT_EQ(LeftText(refused, 1), "N") << RetailShown(refused);
    EXPECT_EQ(ApprovedSales(), 2u);
    const size_t before = Settlements().size();
    const std::string again = Request("\"ST\"");
    EXPECT_EQ(LeftText(again, 1), "Y") << RetailShown(again);
    EXPECT_EQ(ApprovedSales(), 0u);
    const auto all = Settlements();
    const std::vector<std::string> rerun(all.begin() + static_cast<long>(before), all.end());
    // The rerun is the golden stream again: each sale's record once.
    EXPECT_EQ(RetailShown(Concatenated(rerun)),
              RetailShown(test::GoldenBytes("P", "settlement_two_sales_class3.txt")));
}

}  // namespace
