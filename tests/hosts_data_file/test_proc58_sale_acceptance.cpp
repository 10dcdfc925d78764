// Processor "d" taking one sale the way a merchant's terminal sends it: a
// demonstration copy started by a real "I1", the installation's forms from
// the shipped group "Cd", the card entry on "d", its line on the checking
// host over loopback TCP. The sale goes as the golden message; the host's
// codes decide, and only an approval is stored as approved.
#include <memory>

#include "core/text_services.h"
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/data_file/sale_host.h"
#include "support/golden_bytes.h"

namespace {

using namespace nvx;

constexpr const char* kDItem = "TERM0001MERCH001";
const std::string kDAccount = "4111111111111111";

struct DSaleCase {
    const char* name;
    const char* request;          // "C1" sale, "C3" return
    const char* transactionCode;  // as group "Cd" maps the request
    const char* action;
    const char* flag;
    std::string shown;  // in the answer
    size_t approved;    // lines of the request stored as approved
};

void PrintTo(const DSaleCase& c, std::ostream* os) { *os << c.name; }

class DSaleAcceptance : public fixed_check_test::HostAcceptance, public ::testing::WithParamInterface<DSaleCase> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::DataFileSaleHost> host_;
};

TEST_P(DSaleAcceptance, GoesAsTheGoldenMessageAndIsStoredAsTheHostSays) {
    const DSaleCase& c = GetParam();
    host_ = std::make_unique<peers::DataFileSaleHost>(kDItem, c.transactionCode);
    host_->Script({c.action});
    UseHost(host_->port(), 'd', kDItem, "R");
    test::SetInstallValue(File("NORVALEX.SET"), 11, "d");
    StartOrFail("-XF");
    const std::string answer =
        Request("\"" + std::string(c.request) + "\",\"INV1001\",\"\",\"" + kDAccount + "\",\"1230\",\"75.00\"");
    EXPECT_EQ(LeftText(answer, 1), c.flag) << peers::ShowControls(answer);
    EXPECT_NE(answer.find(c.shown), std::string::npos) << c.shown << " in " << peers::ShowControls(answer);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u) << peers::ShowControls(answer);
    if (std::string(c.request) == "C1")
        EXPECT_EQ(peers::ShowControls(requests[0]),
                  peers::ShowControls(test::GoldenBytes("d", "single_sale_request.txt")));
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
    EXPECT_EQ(host_->BadFrames(), 0);
    size_t approved = 0, all = 0;
    for (const auto& line : Sales(c.request)) {
        ++all;
        if (LeftText(line[25], 1) == "A") ++approved;
    }
    EXPECT_EQ(approved, c.approved);
    EXPECT_EQ(all, 1u);
    EXPECT_EQ(LogsTracesAndFiles().find(kDAccount), std::string::npos);
}

const DSaleCase kDSaleCases[] = {
    // A sale reads the two-digit code, a return the three-digit one; the
    // approval shows the reply's first six characters.
    {"SaleApproved", "C1", "020000", "approve:654321", "Y", "654321", 1},
    {"ReturnApproved", "C3", "020020", "approve:654321", "Y", "654321", 1},
    // A refusal shows the decline word, the two-digit code and the
    // three-digit one.
    {"SaleDeclined", "C1", "020000", "decline:05105:DO NOT HONOR", "N", ":05 051", 0},
    {"ReturnDeclined", "C3", "020020", "decline:05100:NOT ALLOWED", "N", ":00 051", 0},
};

INSTANTIATE_TEST_SUITE_P(Host, DSaleAcceptance, ::testing::ValuesIn(kDSaleCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
