// Acceptance of processors "U", "X", "i" and "j" the way a caller goes: a
// demonstration copy started by a real "I1", its first merchant switched to
// the processor, its link on the checking host over loopback TCP. Every sale
// goes through D32NXProcess; after each scenario the host saw no deviation,
// the request equals the hand-written golden one, and the batch holds one
// approved line for an approval and none otherwise.
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/fs_host_proc43_46_63_64.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;

constexpr const char* kSmallFsCodesSetupItem = "TERM0001MERCH001";

struct SmallFsCodesScenario {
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

void PrintTo(const SmallFsCodesScenario& s, std::ostream* os) { *os << s.name; }

const std::string kSmallFsCodesVisa = "4111111111111111";
const std::string kSmallFsCodesMo = "7102000000000002";
const std::string kSmallFsCodesPl = "7103000000000001";
const std::string kSmallFsCodesOc = "7104000000000000";
// A swipe rides in the expiry field behind the keyed expiry.
const std::string kSmallFsCodesSwiped = "SWIPED";
const std::string kSmallFsCodesSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";

const SmallFsCodesScenario kSmallFsCodesScenarios[] = {
    {"UMoApproved", 'U', "C1", kSmallFsCodesMo, "MO", "approve:654321", "Y", "654321",
     "U/sale_mo.txt"},
    {"UMoDeclined", 'U', "C1", kSmallFsCodesMo, "MO", "decline:DECLINED 05", "N", "DECLINED 05",
     "U/sale_mo.txt"},
    {"UMoNegated", 'U', "C1", kSmallFsCodesMo, "MO", "decline:NOT AUTHORIZED", "N",
     "NOT AUTHORIZED", "U/sale_mo.txt"},
    {"UMoRefusalWord", 'U', "C1", kSmallFsCodesMo, "MO", "decline:REJECT 654321", "N", "REJECT",
     "U/sale_mo.txt"},
    {"UMoSilence", 'U', "C1", kSmallFsCodesMo, "MO", "silent", "N", "NO ANSWER", "U/sale_mo.txt"},
    {"UMoGarbage", 'U', "C1", kSmallFsCodesMo, "MO", "garbage", "N", "", "U/sale_mo.txt"},
    {"UPlApproved", 'U', "C1", kSmallFsCodesPl, "PL", "approve:654321", "Y", "654321",
     "U/sale_pl.txt"},
    {"UOcApproved", 'U', "C1", kSmallFsCodesOc, "OC", "approve:654321", "Y", "654321",
     "U/sale_oc.txt"},
    {"XApproved", 'X', "C1", kSmallFsCodesVisa, "", "approve:654321", "Y", "654321", "X/sale.txt"},
    {"XDeclined", 'X', "C1", kSmallFsCodesVisa, "", "decline:DECLINED 05", "N", "DECLINED 05",
     "X/sale.txt"},
    {"XSilence", 'X', "C1", kSmallFsCodesVisa, "", "silent", "N", "NO ANSWER", "X/sale.txt"},
    {"XGarbage", 'X', "C1", kSmallFsCodesVisa, "", "garbage", "N", "", "X/sale.txt"},
    // "GO" stands in the installation's own record group of the processor.
    {"XGoApproved", 'X', "GO", kSmallFsCodesVisa, "", "approve:654321", "Y", "654321", "X/go.txt"},
    {"XGoDeclined", 'X', "GO", kSmallFsCodesVisa, "", "decline:DECLINED 05", "N", "DECLINED 05",
     "X/go.txt"},
    {"iApproved", 'i', "C1", kSmallFsCodesVisa, "", "approve:654321", "Y", "654321REF00042",
     "i/sale_keyed.txt"},
    {"iSwipedApproved", 'i', "C1", kSmallFsCodesSwiped, "", "approve:654321", "Y", "654321REF00042",
     "i/sale_swiped.txt"},
    {"iSwipedDeclined", 'i', "C1", kSmallFsCodesSwiped, "", "decline:DECLINED 05", "N", "",
     "i/sale_swiped.txt"},
    {"iDeclined", 'i', "C1", kSmallFsCodesVisa, "", "decline:DECLINED 05", "N", "",
     "i/sale_keyed.txt"},
    {"iSilence", 'i', "C1", kSmallFsCodesVisa, "", "silent", "N", "NO ANSWER", "i/sale_keyed.txt"},
    {"iGarbage", 'i', "C1", kSmallFsCodesVisa, "", "garbage", "N", "", "i/sale_keyed.txt"},
    {"jApproved", 'j', "C1", kSmallFsCodesVisa, "", "approve:654321", "Y", "654321", "j/sale.txt"},
    {"jDeclined", 'j', "C1", kSmallFsCodesVisa, "", "decline:DECLINED 05", "N", "DECLINED 05",
     "j/sale.txt"},
    {"jSilence", 'j', "C1", kSmallFsCodesVisa, "", "silent", "N", "NO ANSWER", "j/sale.txt"},
    {"jGarbage", 'j', "C1", kSmallFsCodesVisa, "", "garbage", "N", "", "j/sale.txt"},
};

class SmallFsCodesSale : public fixed_check_test::HostAcceptance,
                         public ::testing::WithParamInterface<SmallFsCodesScenario> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::SmallFsCodesHost> host_;
};

TEST_P(SmallFsCodesSale, AnsweredAndStoredAsTheHostSays) {
    const SmallFsCodesScenario& s = GetParam();
    host_ = std::make_unique<peers::SmallFsCodesHost>(s.code, kSmallFsCodesSetupItem, "01");
    host_->ExpectCardType(s.cardType);
    host_->ExpectRequestCode(s.request);
    const bool swiped = s.account == kSmallFsCodesSwiped;
    host_->ExpectSwiped(swiped);
    const std::string account = swiped ? kSmallFsCodesVisa : s.account;
    host_->ServeTcp();
    UseHost(host_->port(), s.code, kSmallFsCodesSetupItem, "R");
    if (s.request == "GO") {
        // A capture goes to the host only for a merchant whose batch is
        // kept by the host: its second processor is none of the terminal's
        // own capture codes (letters and digits).
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          std::string(R"("VISA","","0","","","0","","","0","","","0","","","",")") +
                              s.code + R"(","^","VISA","","","","")");
    }
    EverySaleToTheHost();
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer =
        Request("\"" + s.request + "\",\"" + account + "\",\"1230" +
                (swiped ? kSmallFsCodesSwipe : std::string()) + "\",\"75.00\"");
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

INSTANTIATE_TEST_SUITE_P(Sales, SmallFsCodesSale, ::testing::ValuesIn(kSmallFsCodesScenarios),
                         [](const auto& info) { return info.param.name; });

}  // namespace
