// Acceptance of processors "U", "X", "i" and "j" the way a caller goes: a
// demonstration copy started by a real "I1", its first merchant switched to
// the processor, its link on the checking host over loopback TCP. Every sale
// goes through D32NXProcess; after each scenario the host saw no deviation,
// the request equals the hand-written golden one, and the batch holds one
// approved line for an approval and none otherwise.
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/fs_host_uxij.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;

constexpr const char* kUxijSetupItem = "TERM0001MERCH001";

struct UxijScenario {
    std::string name;
    char code;
    std::string request;  // request code: C1, or GO for "X"
    std::string account;
    std::string cardType;  // "U": the range's type
    std::string action;
    std::string flag;
    std::string text;  // must stand in the answer ("" for any)
    std::string golden;
};

void PrintTo(const UxijScenario& s, std::ostream* os) { *os << s.name; }

const std::string kUxijVisa = "4111111111111111";
const std::string kUxijMo = "7102000000000002";
const std::string kUxijPl = "7103000000000001";
const std::string kUxijOc = "7104000000000000";
// A swipe rides in the expiry field behind the keyed expiry.
const std::string kUxijSwiped = "SWIPED";
const std::string kUxijSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";

const UxijScenario kUxijScenarios[] = {
    {"UMoApproved", 'U', "C1", kUxijMo, "MO", "approve:654321", "Y", "654321", "U/sale_mo.txt"},
    {"UMoDeclined", 'U', "C1", kUxijMo, "MO", "decline:DECLINED 05", "N", "DECLINED 05",
     "U/sale_mo.txt"},
    {"UMoNegated", 'U', "C1", kUxijMo, "MO", "decline:NOT AUTHORIZED", "N", "NOT AUTHORIZED",
     "U/sale_mo.txt"},
    {"UMoRefusalWord", 'U', "C1", kUxijMo, "MO", "decline:REJECT 654321", "N", "REJECT",
     "U/sale_mo.txt"},
    {"UMoSilence", 'U', "C1", kUxijMo, "MO", "silent", "N", "NO ANSWER", "U/sale_mo.txt"},
    {"UMoGarbage", 'U', "C1", kUxijMo, "MO", "garbage", "N", "", "U/sale_mo.txt"},
    {"UPlApproved", 'U', "C1", kUxijPl, "PL", "approve:654321", "Y", "654321", "U/sale_pl.txt"},
    {"UOcApproved", 'U', "C1", kUxijOc, "OC", "approve:654321", "Y", "654321", "U/sale_oc.txt"},
    {"XApproved", 'X', "C1", kUxijVisa, "", "approve:654321", "Y", "654321", "X/sale.txt"},
    {"XDeclined", 'X', "C1", kUxijVisa, "", "decline:DECLINED 05", "N", "DECLINED 05",
     "X/sale.txt"},
    {"XSilence", 'X', "C1", kUxijVisa, "", "silent", "N", "NO ANSWER", "X/sale.txt"},
    {"XGarbage", 'X', "C1", kUxijVisa, "", "garbage", "N", "", "X/sale.txt"},
    // "GO" stands in the installation's own record group of the processor.
    {"XGoApproved", 'X', "GO", kUxijVisa, "", "approve:654321", "Y", "654321", "X/go.txt"},
    {"XGoDeclined", 'X', "GO", kUxijVisa, "", "decline:DECLINED 05", "N", "DECLINED 05", "X/go.txt"},
    {"iApproved", 'i', "C1", kUxijVisa, "", "approve:654321", "Y", "654321REF00042",
     "i/sale_keyed.txt"},
    {"iSwipedApproved", 'i', "C1", kUxijSwiped, "", "approve:654321", "Y", "654321REF00042",
     "i/sale_swiped.txt"},
    {"iSwipedDeclined", 'i', "C1", kUxijSwiped, "", "decline:DECLINED 05", "N", "",
     "i/sale_swiped.txt"},
    {"iDeclined", 'i', "C1", kUxijVisa, "", "decline:DECLINED 05", "N", "", "i/sale_keyed.txt"},
    {"iSilence", 'i', "C1", kUxijVisa, "", "silent", "N", "NO ANSWER", "i/sale_keyed.txt"},
    {"iGarbage", 'i', "C1", kUxijVisa, "", "garbage", "N", "", "i/sale_keyed.txt"},
    {"jApproved", 'j', "C1", kUxijVisa, "", "approve:654321", "Y", "654321", "j/sale.txt"},
    {"jDeclined", 'j', "C1", kUxijVisa, "", "decline:DECLINED 05", "N", "DECLINED 05",
     "j/sale.txt"},
    {"jSilence", 'j', "C1", kUxijVisa, "", "silent", "N", "NO ANSWER", "j/sale.txt"},
    {"jGarbage", 'j', "C1", kUxijVisa, "", "garbage", "N", "", "j/sale.txt"},
};

class UxijSale : public fixed_check_test::HostAcceptance,
                 public ::testing::WithParamInterface<UxijScenario> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::UxijHost> host_;
};

TEST_P(UxijSale, AnsweredAndStoredAsTheHostSays) {
    const UxijScenario& s = GetParam();
    host_ = std::make_unique<peers::UxijHost>(s.code, kUxijSetupItem, "01");
    host_->ExpectCardType(s.cardType);
    host_->ExpectRequestCode(s.request);
    const bool swiped = s.account == kUxijSwiped;
    host_->ExpectSwiped(swiped);
    const std::string account = swiped ? kUxijVisa : s.account;
    host_->ServeTcp();
    UseHost(host_->port(), s.code, kUxijSetupItem, "R");
    if (s.request == "GO") {
        // A capture goes to the host only for a merchant whose batch is
        // kept by the host: its second processor is none of the terminal's
        // own capture codes (letters and digits).
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          std::string(R"("VISA","","0","","","0","","","0","","","0","","","",")") + s.code +
                              R"(","^","VISA","","","","")");
    }
    EverySaleToTheHost();
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request("\"" + s.request + "\",\"" + account + "\",\"1230" +
                                       (swiped ? kUxijSwipe : std::string()) + "\",\"75.00\"");
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    if (!s.cardType.empty()) EXPECT_EQ(ProcFetch(CardTypeCode), s.cardType);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Shown(requests[0]), Shown(ReadGolden(s.golden)));
    size_t approved = 0;
    for (const auto& line : Sales(s.request))
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, s.flag == "Y" ? 1u : 0u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
    EXPECT_EQ(LogsTracesAndFiles().find(account), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sales, UxijSale, ::testing::ValuesIn(kUxijScenarios),
                         [](const auto& info) { return info.param.name; });

}  // namespace
