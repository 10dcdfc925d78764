// Acceptance of the EDS processor "H" the way a caller goes: a
// demonstration copy started by a real "I1", its first merchant switched to
// "H", its link on the checking host over loopback TCP. Every sale goes
// through D32NXProcess; the host saw no deviation after any scenario, the
// request equals the hand-written golden one, and the CVV2 reaches neither
// the trace nor a log.
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/eds/eds_host.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;

constexpr const char* kEdsAccount = "4111111111111111";
constexpr const char* kEdsSetupItem = "TERM0001MERCH001";

struct EdsScenario {
    std::string name;
    std::string action;
    std::string flag;
    std::string text;
};

void PrintTo(const EdsScenario& s, std::ostream* os) { *os << s.name; }

const EdsScenario kEdsScenarios[] = {
    {"Approved", "approve:654321", "Y", "654321"},
    {"Declined", "reply:DECLINED 05", "N", "DECLINED 05"},
    {"Silence", "silent", "N", "NO ANSWER"},
    {"Garbage", "garbage", "N", ""},
    // Refusals and referrals that hold an approval word or merely its
    // letters: none approves, the host's text is the answer.
    {"CardBroken", "reply:CARD BROKEN", "N", "CARD BROKEN"},
    {"TokenInvalid", "reply:TOKEN INVALID", "N", "TOKEN INVALID"},
    {"CashOnly", "reply:CASH ONLY", "N", "CASH ONLY"},
    {"NotOk", "reply:NOT OK", "N", "NOT OK"},
    {"NotApproved", "reply:NOT APPROVED", "N", "NOT APPROVED"},
    {"Refer", "reply:REFER TO ISSUER", "N", "REFER TO ISSUER"},
    {"CallIssuer", "reply:CALL ISSUER", "N", "CALL ISSUER"},
    {"PickUp", "reply:PICK UP", "N", "PICK UP"},
};

class EdsSale : public fixed_check_test::HostAcceptance, public ::testing::WithParamInterface<EdsScenario> {
  protected:
    void TearDown() override {
        if (host_) {
            host_->Stop();
            for (const auto& d : host_->Deviations())
                ADD_FAILURE() << d.field << ": expected " << d.expected << ", got " << Shown(d.got);
        }
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::EdsHost> host_;
};

TEST_P(EdsSale, AnsweredAndStoredAsTheHostSays) {
    const EdsScenario& s = GetParam();
    host_ = std::make_unique<peers::EdsHost>(kEdsSetupItem);
    host_->ExpectCvv("987");
    host_->ServeTcp();
    UseHost(host_->port(), 'H', kEdsSetupItem, "R");
    EverySaleToTheHost();
    host_->Script({s.action});
    StartOrFail("-XF");
    // The trace of the host link is on.
    ProcStoreNum(2, DebugMode);
    const std::string answer =
        Request(std::string("\"C1\",\"") + kEdsAccount + "\",\"1230\",\"12.50\",\"987\"");
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    size_t approved = 0;
    for (const auto& line : Sales())
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, s.flag == "Y" ? 1u : 0u);
    const std::string logs = LogsTracesAndFiles();
    EXPECT_EQ(logs.find(kEdsAccount), std::string::npos);
    EXPECT_EQ(logs.find("311 987"), std::string::npos);
    EXPECT_EQ(logs.find("\"987\""), std::string::npos);
    if (s.action != "silent") EXPECT_NE(logs.find("311 ***"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sales, EdsSale, ::testing::ValuesIn(kEdsScenarios),
                         [](const auto& info) { return info.param.name; });

// The golden request: a type-1 keyed retail sale with CVV2 123.
class EdsGolden : public EdsSale {};

TEST_F(EdsGolden, KeyedSaleEqualsItsGolden) {
    host_ = std::make_unique<peers::EdsHost>(kEdsSetupItem);
    host_->ExpectCvv("123");
    host_->ServeTcp();
    UseHost(host_->port(), 'H', kEdsSetupItem, "R");
    EverySaleToTheHost();
    host_->Script({"approve:654321"});
    StartOrFail("-XF");
    const std::string answer =
        Request(std::string("\"C1\",\"") + kEdsAccount + "\",\"1230\",\"12.50\",\"123\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Shown(requests[0]), Shown(ReadGolden("H/sale.txt")));
}

}  // namespace
