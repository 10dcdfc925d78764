// Module 4 the way a merchant's terminal uses it: the demonstration copy's
// first merchant switched to processor "4", started by a real "I1", sales
// sent through D32NXProcess to the checking card host (module 4's table)
// over loopback TCP or a serial line. After every scenario the host has
// seen no deviation and no file keeps the card number or the value.
#include <string>

#include "hosts_visa/visa_acceptance.h"

namespace {

using namespace nvx;
using test::visa::KeyedSale;
using test::visa::Link;

class Module4Acceptance : public test::visa::VisaAcceptance,
                          public ::testing::WithParamInterface<Link> {
  public:
    // The sale's host transaction code comes from the shipped record file's
    // group of processor 4 on the mail-order screen ("C4M").
    void Module4Host(const std::vector<std::string>& script) {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.family = '4';
        Host("4", script, GetParam(), m);
    }
};

// "0", FS, "AP123456", FS, "A049M": approved with the code and the
// card-verification result; the request is the golden message written from
// module 4's record table.
TEST_P(Module4Acceptance, ApprovalShowsTheCodeAndTheCvvResult) {
    Module4Host({"approve:123456:M"});
    approvalCode_ = "123456";
    StartOrFail("-XA");
    const std::string answer = Request(KeyedSale());
    ASSERT_EQ(host_->Requests().size(), 1u) << answer;
    // The host's "0" status in front of a sale's approval is the module's
    // status conversion (operation 14): the answer flag "P".
    EXPECT_EQ(answer, "P123456 CVVM");
    EXPECT_EQ(Approved().size(), 1u);
    const std::string golden = Golden("module4_keyed_sale.txt");
    ASSERT_GT(golden.size(), 50u);
    EXPECT_EQ(FirstBlock(), golden);
}

// An approval code of three characters ("AP" and one digit) is no approval.
TEST_P(Module4Acceptance, ShortApprovalCodeDeclines) {
    Module4Host({"approve:1"});
    StartOrFail("-XA");
    const std::string answer = Request(KeyedSale());
    ASSERT_EQ(host_->Requests().size(), 1u) << answer;
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    EXPECT_TRUE(Approved().empty());
}

INSTANTIATE_TEST_SUITE_P(BothLinks, Module4Acceptance, ::testing::Values(Link::Tcp, Link::SerialLine),
                         [](const ::testing::TestParamInfo<Link>& info) {
                             return std::string(test::visa::LinkName(info.param));
                         });

}  // namespace
