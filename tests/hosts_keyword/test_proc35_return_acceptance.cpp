// Returns on processor "M" the way a caller sends them: the terminal answers
// a return itself, and the module's approval check reads the answer the
// engine made for it as it reads a host's. That answer is the module's whole
// simulated reply, so its status word stands first and the return is
// answered as an approval and stored as one; nothing goes to the host.
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts_keyword/keyword_support.h"

namespace {

using namespace nvx;
using fixed_check_test::Shown;
using keyword_test::kKeywordAccount;

using Proc35Return = keyword_test::KeywordAcceptance;

TEST_F(Proc35Return, AnsweredOnTheTerminalAsTheApprovalItIsStoredAs) {
    OnTcpHost('M');
    host_->Script({"reply:CAPTURED 654321"});
    StartOrFail("-XF");
    const std::string answer =
        Request(std::string("\"C3\",\"") + kKeywordAccount + "\",\"3012\",\"5.00\",\"\"");
    // Approved, not captured by a host: "P", as the capture status marks a
    // return.
    EXPECT_EQ(LeftText(answer, 1), "P") << Shown(answer);
    EXPECT_TRUE(host_->Messages().empty());
    const auto lines = Sales("C3");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][0], "C3");
    EXPECT_EQ(lines[0][25], "A500");
    EXPECT_EQ(LeftText(lines[0][24], 4), "APP ") << Shown(lines[0][24]);
}

}  // namespace

namespace {

using namespace nvx;
using fixed_check_test::Shown;
using keyword_test::KeywordSale;

// Training mode: no message reaches the host; M's simulated reply, read as
// its host's, approves the sale (not captured: "P") with the generated
// code, the time 100509, and leaves one approved batch line.
using Proc35Training = keyword_test::KeywordAcceptance;

TEST_F(Proc35Training, SimulatedReplyApprovesWithoutTheHost) {
    OnTcpHost('M');
    StartOrFail("-DT");
    ASSERT_EQ(ProcFetchNum(OperatingMode), 1);
    const std::string answer = Request(KeywordSale("123", "75.00"));
    EXPECT_EQ(LeftText(answer, 7), "P100509") << Shown(answer);
    EXPECT_TRUE(host_->Messages().empty());
    EXPECT_EQ(ApprovedSales(), 1u);
}

}  // namespace
