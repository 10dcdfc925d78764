// The plain-text card and check host of codes "2" and "3" the way a
// merchant's terminal uses it. Code "2": the mail-order fixture's first
// merchant and its check entry switched to the code, the installation's
// credit and check processor the code too, so that the shipped groups "C2M"
// and "G2" give the sale and the check their host code "01". Code "3": the
// fixture's check entry, already on it. Every request goes through
// D32NXProcess to the checking host of tests/peers/hosts/visa reading it as
// the plain-text table; after every scenario it has seen no deviation.
#include <string>
#include <vector>

#include "hosts_visa/visa_acceptance.h"
#include "support/settings_lines.h"

namespace {

using namespace nvx;
using test::visa::Link;
using test::visa::Shown;

class PlainTextTwo : public test::visa::VisaAcceptance {
  public:
    void TwoHost(const std::vector<std::string>& script) {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.family = '3';
        Host("2", script, Link::Tcp, m);
        // The check entry (line 9) on the code as well, and the
        // installation's credit and check processors.
        ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 9, 15, "2"));
        ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 9, 16, "2"));
        test::SetInstallValue(File("NORVALEX.SET"), 11, "2");
        test::SetInstallValue(File("NORVALEX.SET"), 13, "2");
    }
    static std::string KeyedTwoSale(const std::string& amount) {
        return "\"C1\",\"4111111111111111\",\"3012\",\"" + amount + "\"";
    }
};

// The host's approval text with its code approves the sale: the request is
// the golden message of the plain-text table, the batch holds the one
// approved sale. Code "2" makes no answer text of its own, so the answer is
// the engine's: the host's text behind its approval word.
TEST_F(PlainTextTwo, KeyedSaleGoesOutAsTheGoldenAndIsApproved) {
    TwoHost({"text:APPROVED 654321"});
    StartOrFail("-XA");
    const std::string answer = Request(KeyedTwoSale("75.00"));
    EXPECT_EQ(answer, "Y654321") << answer;
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u) << answer << " " << Shown(host_->Received());
    EXPECT_EQ(Shown(FirstBlock()), Shown(Golden("2_keyed_credit_sale.txt")));
    const auto sales = Approved();
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(sales[0][3], "75.00");  // the request's fourth value
}

// A check on the code: the amount only, behind the same letter and host
// code, as the golden check message.
TEST_F(PlainTextTwo, CheckSaleGoesOutAsTheGoldenAndIsApproved) {
    TwoHost({"text:APPROVED 987654"});
    StartOrFail("-XA");
    const std::string answer = Request("\"G1\",\"12.50\"");
    EXPECT_EQ(answer, "Y987654") << answer;
    ASSERT_EQ(host_->Requests().size(), 1u) << answer << " " << Shown(host_->Received());
    EXPECT_EQ(Shown(FirstBlock()), Shown(Golden("2_check_sale.txt")));
    EXPECT_EQ(Approved("G1").size(), 1u);
}

// Only a reply that begins with the approval word, followed by a code of at
// least four characters, approves; the host's refusals and referrals in its
// own plain text approve nothing and store no approved sale.
class PlainTextTwoRefusal : public PlainTextTwo, public ::testing::WithParamInterface<const char*> {};

TEST_P(PlainTextTwoRefusal, RefusalTextApprovesNothing) {
    TwoHost({std::string("text:") + GetParam()});
    StartOrFail("-XA");
    const std::string answer = Request(KeyedTwoSale("75.00"));
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    EXPECT_EQ(host_->Requests().size(), 1u);
    EXPECT_TRUE(Approved().empty());
}

INSTANTIATE_TEST_SUITE_P(HostTexts, PlainTextTwoRefusal,
                         ::testing::Values("NOT APPROVED 654321", "DECLINED", "CARD BROKEN", "CASH ONLY",
                                           "NOT OK", "REFER TO ISSUER", "CALL ISSUER", "PICK UP",
                                           "APPROVED 12", "DISAPPROVED 654321"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = std::to_string(info.index) + "_";
                             for (const char* c = info.param; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace

namespace {

// Code "3" as the mail-order fixture has it: its check entry on the code,
// served by the plain-text table; its credit side is module v's, so a keyed
// sale sends v's golden request.
class PlainTextThree : public test::visa::VisaAcceptance {};

TEST_F(PlainTextThree, CheckSaleGoesOutAsTheGolden) {
    peers::VisaMerchant m = test::visa::PeerMerchant();
    m.family = '3';
    Host("v", {"text:APPROVED 987654"}, Link::Tcp, m);
    StartOrFail("-XA");
    const std::string answer = Request("\"G1\",\"12.50\"");
    EXPECT_EQ(answer, "Y987654") << answer;
    ASSERT_EQ(host_->Requests().size(), 1u) << answer << " " << Shown(host_->Received());
    EXPECT_EQ(Shown(FirstBlock()), Shown(Golden("3_check_sale.txt")));
    EXPECT_EQ(Approved("G1").size(), 1u);
}

TEST_F(PlainTextThree, KeyedCreditSaleSendsModuleVsGolden) {
    Host("3", {"approve:987654:M"});
    StartOrFail("-XA");
    const std::string answer = Request(test::visa::KeyedSale());
    EXPECT_EQ(answer.substr(0, 7), "Y987654") << answer;
    EXPECT_EQ(Shown(FirstBlock()), Shown(Golden("v_keyed_credit_sale.txt")));
    EXPECT_EQ(Approved().size(), 1u);
}

}  // namespace

namespace {

// A check on V, k or s: each entry answers a check itself and never hands it
// to module v. The check entry and the installation's check processor on
// the code, so that the shipped group of the code gives the check G1 its
// form (the amount only) and host code. The request is the code's golden
// check message; the host's plain approval text approves it (the entries
// judge no reply: the engine's approval words do), its refusals approve
// nothing and book nothing.
struct EntryCheckCase {
    const char* code;
    const char* golden;
};

void PrintTo(const EntryCheckCase& c, std::ostream* os) { *os << c.code; }

class EntryCheck : public test::visa::VisaAcceptance,
                   public ::testing::WithParamInterface<EntryCheckCase> {
  public:
    void CheckHost(const std::vector<std::string>& script) {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.family = '3';
        m.checkCode = *GetParam().code;
        Host("v", script, Link::Tcp, m);
        ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 9, 15, GetParam().code));
        ASSERT_TRUE(test::fsy::SetSettingsValue(File("NORVALEX.SET"), 9, 16, GetParam().code));
        test::SetInstallValue(File("NORVALEX.SET"), 13, GetParam().code);
    }
};

TEST_P(EntryCheck, CheckSaleGoesOutAsTheGoldenAndOnlyTheApprovalTextApproves) {
    CheckHost({"text:APPROVED 987654", "text:NOT APPROVED 987654", "text:DECLINED", "text:REFER TO ISSUER"});
    StartOrFail("-XA");
    const std::string approved = Request("\"G1\",\"12.50\"");
    EXPECT_EQ(approved, "Y987654") << approved;
    ASSERT_EQ(host_->Requests().size(), 1u) << approved << " " << Shown(host_->Received());
    EXPECT_EQ(host_->Requests()[0].kind, "check");
    EXPECT_EQ(Shown(FirstBlock()), Shown(Golden(GetParam().golden)));
    EXPECT_EQ(FirstBlock(), Golden(GetParam().golden));
    EXPECT_EQ(Approved("G1").size(), 1u);
    for (int i = 0; i < 3; ++i) {
        const std::string refused = Request("\"G1\",\"12.50\"");
        EXPECT_EQ(LeftText(refused, 1), "N") << refused;
    }
    EXPECT_EQ(host_->Requests().size(), 4u);
    EXPECT_EQ(Approved("G1").size(), 1u);
}

const EntryCheckCase kEntryCheckCases[] = {
    {"V", "V_check_sale.txt"},
    {"k", "k_check_sale.txt"},
    {"s", "s_check_sale.txt"},
};

INSTANTIATE_TEST_SUITE_P(Codes, EntryCheck, ::testing::ValuesIn(kEntryCheckCases),
                         [](const auto& info) { return std::string(info.param.code); });

}  // namespace
