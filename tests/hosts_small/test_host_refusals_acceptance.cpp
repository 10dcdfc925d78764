// Refusals and referrals in each host's own reply layout, the way a caller
// meets them: a keyed sale through D32NXProcess on a started copy whose
// first merchant is on the processor, its link on the checking host over
// loopback TCP. Whatever approval word a refusal holds ("NOT APPROVED",
// "NOT OK", "CARD BROKEN", "CASH ONLY") and whatever a referral says
// ("REFER", "CALL ISSUER"), the sale is refused and nothing is stored as
// approved.
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/fs_host_small.h"
#include "peers/hosts/fs_host_uxij.h"

namespace {

using namespace nvx;
using fixed_check_test::Shown;

constexpr const char* kRefusalItem = "TERM0001MERCH001";
constexpr const char* kRefusalAccount = "4111111111111111";

struct RefusalCase {
    std::string name;
    char code;
    std::string body;   // the request's template body on the small hosts
    std::string reply;  // the host's whole reply text
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// The refusal and referral texts every host is tried with.
const char* const kRefusalTexts[] = {"NOT APPROVED", "DECLINED",        "CARD BROKEN",
                                     "CASH ONLY",    "NOT OK",          "REFER",
                                     "CALL ISSUER",  "REFER TO ISSUER", "PICK UP"};

std::vector<RefusalCase> RefusalCases() {
    std::vector<RefusalCase> out;
    auto name = [](char code, size_t n) { return std::string(1, code) + "Refusal" + std::to_string(n); };
    size_t n = 0;
    for (const char* text : kRefusalTexts) {
        const std::string t = text;
        // N: the reply is the host's text; "AP" opens an approval.
        out.push_back({name('N', n), 'N', "10", t});
        // X: free text read for its approval words.
        out.push_back({name('X', n), 'X', "01", t});
        // R: the request code, a two-character reply code and the text in
        // sixteen places; its decline and referral codes, and "A0".
        static const char* const kRCodes[] = {"A0", "N0", "D0", "D5", "R0", "C0"};
        out.push_back({name('R', n), 'R', "01",
                       "C1" + std::string(kRCodes[n % 6]) + (t + std::string(16, ' ')).substr(0, 16) +
                           "654321"});
        // O: the status group with its refusal digit, then the text.
        out.push_back({name('O', n), 'O', "01", "RS10" + t});
        ++n;
    }
    // The bare referral code of N's host.
    out.push_back({"NReferralCode", 'N', "10", "RE"});
    return out;
}

class HostRefusal : public fixed_check_test::HostAcceptance,
                    public ::testing::WithParamInterface<RefusalCase> {
  protected:
    void TearDown() override {
        if (small_) small_->Stop();
        if (uxij_) uxij_->Stop();
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::SmallFsHost> small_;
    std::unique_ptr<peers::UxijHost> uxij_;
};

TEST_P(HostRefusal, IsRefusedAndNotStoredAsApproved) {
    const RefusalCase& c = GetParam();
    int port = 0;
    if (c.code == 'X') {
        uxij_ = std::make_unique<peers::UxijHost>(c.code, kRefusalItem, c.body);
        uxij_->ExpectRequestCode("C1");
        uxij_->ServeTcp();
        uxij_->Script({"decline:" + c.reply});
        port = uxij_->port();
    } else {
        small_ = std::make_unique<peers::SmallFsHost>(peers::SmallFsTerminal{c.code, kRefusalItem, c.body});
        small_->ServeTcp();
        small_->Script({"raw:" + c.reply});
        port = small_->port();
    }
    UseHost(port, c.code, kRefusalItem, "R");
    StartOrFail("-XF");
    const std::string answer =
        Request(std::string("\"C1\",\"") + kRefusalAccount + "\",\"1230\",\"75.00\"");
    EXPECT_EQ(LeftText(answer, 1), "N") << Shown(c.reply) << " -> " << Shown(answer);
    size_t approved = 0;
    for (const auto& line : Sales())
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, 0u) << Shown(c.reply);
    if (small_) EXPECT_EQ(small_->Deviations(), 0) << small_->DeviationText();
    if (uxij_) EXPECT_EQ(uxij_->Deviations(), 0) << uxij_->DeviationText();
}

INSTANTIATE_TEST_SUITE_P(Refusals, HostRefusal, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
