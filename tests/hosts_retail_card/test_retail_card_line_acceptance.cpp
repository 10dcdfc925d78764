// Processor "P" on a serial line: the checking host on one end of a socat
// pty cable, the engine's first port on the other end. Every request goes
// through D32NXProcess on a started demonstration copy; after every
// scenario the host saw no deviation.
#include "core/text_services.h"
#include "hosts_retail_card/retail_card_support.h"
#include "peers/socat_pty.h"

namespace {

using namespace nvx;
using retail_card_test::RetailShown;

// The requests and the log search at the end of the sale test share this text, so the search looks
// for the very digits that were sent.
constexpr const char* kRetailLineAccount = "4111111111111111";

// Puts the checking host on the cable's second end before the engine is pointed at the first, so a
// listener is in place when a test starts the engine. A test scripts the host, starts the engine
// with StartOrFail and then sends its requests.
class RetailLine : public retail_card_test::RetailAcceptance {
  protected:
    void SetUp() override {
        RetailAcceptance::SetUp();
        ASSERT_TRUE(cable_.ok()) << cable_.report();
        host_ = std::make_unique<peers::RetailHost>(RetailHostSetup());
        ASSERT_TRUE(host_->ServeLine(cable_.second()));
        UseRetailLine(cable_.first());
    }
    void TearDown() override {
        // The framework runs TearDown even when SetUp stopped at a failed assertion, for instance
        // without a cable, and then there is no host yet.
        if (host_) host_->Stop();
        RetailAcceptance::TearDown();
    }
    void ExpectNoDeviation() {
        for (const auto& d : host_->Deviations())
            ADD_FAILURE() << d.message << " " << d.field << ": expected " << d.expected << ", got " << d.got;
    }
    size_t ApprovedSales() {
        size_t n = 0;
        // Column 0 holds the request type and column 25 the status. A declined sale may be stored
        // too, so the leading "A" is what counts.
        for (const auto& s : RetailSales())
            if (s[0] == "C1" && LeftText(s[25], 1) == "A") ++n;
        return n;
    }
    // Declared before the host, so it is destroyed after it: the line outlives the host that
    // serves it.
    peers::SocatPty cable_;
    std::unique_ptr<peers::RetailHost> host_;
};

TEST_F(RetailLine, SaleApprovedAndDeclinedOverTheCable) {
    host_->Script({"approve:654321", "decline:C:05"});
    StartOrFail("-XF");
    const std::string sale = std::string("\"C1\",\"") + kRetailLineAccount + "\",\"1230\",\"75.00\"";
    const std::string approved = Request(sale);
    EXPECT_EQ(LeftText(approved, 1), "Y") << RetailShown(approved);
    EXPECT_NE(approved.find("654321"), std::string::npos) << RetailShown(approved);
    const auto messages = host_->Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(RetailShown(messages[0].raw), RetailShown(test::GoldenBytes("P", "authorization_keyed_sale.txt")));
    EXPECT_EQ(ApprovedSales(), 1u);
    const std::string declined = Request(std::string("\"C1\",\"") + kRetailLineAccount + "\",\"1230\",\"80.25\"");
    EXPECT_EQ(LeftText(declined, 1), "N") << RetailShown(declined);
    // Still one: the decline of 80.25 added no approved line to the one of 75.00.
    EXPECT_EQ(ApprovedSales(), 1u);
    ExpectNoDeviation();
    const std::string all = RetailLogs();
    EXPECT_EQ(all.find(kRetailLineAccount), std::string::npos);
}

TEST_F(RetailLine, ThreePartAnswerOverTheCable) {
    host_->Script({"parts:3"});
    StartOrFail("-XF");
    const std::string answer = Request("\"Cd\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << RetailShown(answer);
    size_t followUps = 0;
    for (const auto& m : host_->Messages())
        if (m.kind == "follow-up") ++followUps;
    // The first part answers the inquiry itself, so three parts take two follow-ups.
    EXPECT_EQ(followUps, 2u);
    ExpectNoDeviation();
}

}  // namespace
