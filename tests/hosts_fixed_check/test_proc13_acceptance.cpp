// Acceptance of the check host "7" the way a caller goes: a demonstration
// copy started by a real "I1", its first merchant a restaurant (the food
// and bar class) switched to processor "7", its link on the checking host
// over loopback TCP. Every request goes through D32NXProcess; after every
// scenario the host saw no deviation.
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/fixed_check/fixed_check_host.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;

constexpr const char* kModule7AcceptanceAccount = "4111111111111111";
constexpr const char* kSetupItem = "TERM0001MERCH001";

std::string Sale(const std::string& amount) {
    return std::string("\"C1\",\"") + kModule7AcceptanceAccount + "\",\"1230\",\"" + amount + "\"";
}

class SevenAcceptance : public fixed_check_test::HostAcceptance {
  protected:
    void SetUp() override {
        HostAcceptance::SetUp();
        peers::FixedCheckHost::Setup setup;
        setup.code = peers::FixedCheckHost::Code::Proc13;
        setup.merchant = kSetupItem;
        setup.merchantPiece = std::string(kSetupItem).substr(3);
        setup.foodAndBar = true;
        setup.formFields = {"ACT", "EXP"};
        host_ = std::make_unique<peers::FixedCheckHost>(setup);
        host_->ServeTcp();
        UseHost(host_->port(), '7', kSetupItem, "F");
        EverySaleToTheHost();
        // The credit group of the food and bar screens.
        test::ReplaceLine(File("NORVALEX.REC"), 1, R"("CREDIT","C^T")");
        test::ReplaceLine(File("NORVALEX.REC"), 2, R"("S1","A:C1 020000,ACT EXP AMT")");
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    void TearDown() override {
        host_->Stop();
        HostAcceptance::TearDown();
    }
    void ExpectNoDeviation() {
        for (const auto& d : host_->Deviations())
            ADD_FAILURE() << d.message << " " << d.field << ": expected " << d.expected << ", got " << d.got;
    }
    void ExpectNoCardData() {
        const std::string all = LogsTracesAndFiles();
        EXPECT_FALSE(all.empty());
        const size_t at = all.find(kModule7AcceptanceAccount);
        EXPECT_EQ(at, std::string::npos) << Shown(all.substr(at > 100 ? at - 100 : 0, 200));
    }
    size_t ApprovedLines() {
        size_t n = 0;
        for (const auto& s : Sales())
            if (LeftText(s[25], 1) == "A") ++n;
        return n;
    }
    std::unique_ptr<peers::FixedCheckHost> host_;
};

struct Module7AcceptanceScenario {
    std::string name;
    std::string action;
    std::string flag;
    std::string text;
};

void PrintTo(const Module7AcceptanceScenario& s, std::ostream* os) { *os << s.name; }

const Module7AcceptanceScenario kModule7AcceptanceScenarios[] = {
    {"Approved", "approve:654321", "Y", "654321"},
    {"Declined", "decline:DECLINED 05", "N", "DECLINED 05"},
    // An approval word inside a longer word approves nothing.
    {"DisapprovedIsNoApproval", "decline:DISAPPROVED", "N", "DISAPPROVED"},
    {"Silence", "silent", "N", "NO ANSWER"},
    {"Garbage", "garbage", "N", ""},
    // The answer of a status request, not of a sale.
    {"WrongSequence", "wrong-sequence", "N", ""},
};

class SevenSale : public SevenAcceptance,
                  public ::testing::WithParamInterface<Module7AcceptanceScenario> {};

TEST_P(SevenSale, AnsweredAndStoredAsTheHostSays) {
    const Module7AcceptanceScenario& s = GetParam();
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request(Sale("12.50"));
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    const auto messages = host_->Messages();
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(Shown(messages[0].raw), Shown(ReadGolden("7/authorization.txt")));
    EXPECT_EQ(ApprovedLines(), s.flag == "Y" ? 1u : 0u);
    ExpectNoDeviation();
    ExpectNoCardData();
}

INSTANTIATE_TEST_SUITE_P(Sales, SevenSale, ::testing::ValuesIn(kModule7AcceptanceScenarios),
                         [](const auto& info) { return info.param.name; });

// The check batch: HDR with the totals record, DTL with the amounts of the
// checks, TLR with the totals again; equal to the golden stream.
TEST_F(SevenAcceptance, CheckBatchEqualsTheGoldenStreamAndClosesTheBatch) {
    host_->Script({"approve:654321", "approve:654322", "settle-accept"});
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(Sale("75.00")), 1), "Y");
    ASSERT_EQ(LeftText(Request(Sale("80.25")), 1), "Y");
    ASSERT_EQ(Sales().size(), 2u);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    EXPECT_EQ(Shown(host_->SettlementBytes()), Shown(ReadGolden("7/settlement.txt")));
    EXPECT_TRUE(Sales().empty());
    ExpectNoDeviation();
    ExpectNoCardData();
}

TEST_F(SevenAcceptance, RefusedBatchStaysWholeAndTheRerunSendsEachRecordOnce) {
    host_->Script({"approve:654321", "approve:654322", "settle-refuse", "settle-accept"});
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(Sale("75.00")), 1), "Y");
    ASSERT_EQ(LeftText(Request(Sale("80.25")), 1), "Y");
    const std::string refused = Request("\"ST\"");
    EXPECT_EQ(LeftText(refused, 1), "N") << Shown(refused);
    EXPECT_EQ(ApprovedLines(), 2u);
    const std::string golden = ReadGolden("7/settlement.txt");
    EXPECT_EQ(Shown(host_->SettlementBytes()), Shown(golden));
    const std::string again = Request("\"ST\"");
    EXPECT_EQ(LeftText(again, 1), "Y") << Shown(again);
    EXPECT_EQ(Shown(host_->SettlementBytes()), Shown(golden + golden));
    EXPECT_TRUE(Sales().empty());
    ExpectNoDeviation();
}

// Training mode: the module's simulated answer passes its own approval test
// without a message to the host, and carries no account.
TEST_F(SevenAcceptance, TrainingSaleIsApprovedWithoutTheHost) {
    StartOrFail("-DT -XF");
    ASSERT_EQ(ProcFetchNum(OperatingMode), 1);
    const std::string answer = Request(Sale("75.00"));
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    EXPECT_TRUE(host_->Messages().empty());
    EXPECT_EQ(ApprovedLines(), 1u);
    ExpectNoCardData();
}

}  // namespace
