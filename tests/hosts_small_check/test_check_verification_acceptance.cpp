// Acceptance of the check-verification processor "G" the way a caller goes:
// a demonstration copy started by a real "I1", its first merchant switched
// to "G", its link on the checking host over loopback TCP, the merchant's
// amounts written without a decimal character. Every request goes through
// D32NXProcess; after every scenario the host saw no deviation, and no log
// or trace keeps the account.
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/small_check/small_check_host.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;

constexpr const char* kAccount = "4111111111111111";
constexpr const char* kSetupItem = "TERM0001MERCH001";

std::string Verification(const std::string& amount = "12.50") {
    return std::string("\"G1\",\"") + kAccount + "\",\"1230\",\"" + amount + "\"";
}

class GAcceptance : public fixed_check_test::HostAcceptance {
  protected:
    void SetUp() override {
        HostAcceptance::SetUp();
        host_ = std::make_unique<peers::SmallCheckHost>('G', kSetupItem, "0200");
        host_->ServeTcp();
        UseHost(host_->port(), 'G', kSetupItem, "R");
        EverySaleToTheHost();
        // Amounts in hundredths without a decimal character (amount format 2).
        test::SetLineValue(File("NORVALEX.SET"), 17, 8, "2");
        // The verification form, and the check group of processor "G" that
        // gives its request "G1" the message type 0200.
        test::ReplaceLine(File("NORVALEX.REC"), 2, R"("S1","A:G1 0200,ACT EXP AMT")");
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\r\n");
        rec += "\"CHECK\",\"CG\"\r\n\"S1\",\"A:G1 0200,ACT EXP AMT\"\r\n\"END\"\r\n";
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    void TearDown() override {
        host_->Stop();
        HostAcceptance::TearDown();
    }
    void ExpectNoDeviation() {
        for (const auto& d : host_->Deviations())
            ADD_FAILURE() << d.field << ": expected " << d.expected << ", got " << Shown(d.got);
    }
    void ExpectNoCardData() {
        const std::string all = LogsTracesAndFiles();
        EXPECT_FALSE(all.empty());
        const size_t at = all.find(kAccount);
        EXPECT_EQ(at, std::string::npos) << Shown(all.substr(at > 100 ? at - 100 : 0, 200));
    }
    size_t ApprovedLines() {
        size_t n = 0;
        for (const auto& s : Sales("G1"))
            if (LeftText(s[25], 1) == "A") ++n;
        return n;
    }
    std::unique_ptr<peers::SmallCheckHost> host_;
};

struct Scenario {
    std::string name;
    std::string action;
    std::string flag;
    std::string text;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

const Scenario kScenarios[] = {
    {"Approved", "approve:654321", "Y", "654321"},
    {"Declined", "decline:DECLINED 05", "N", "DECLINED 05"},
    {"Silence", "silent", "N", "NO ANSWER"},
    {"Garbage", "garbage", "N", ""},
    // The answer of a totals inquiry: a good reply code, no approval.
    {"WrongSequence", "wrong-sequence", "N", ""},
};

class GVerification : public GAcceptance, public ::testing::WithParamInterface<Scenario> {};

TEST_P(GVerification, AnsweredAndStoredAsTheHostSays) {
    const Scenario& s = GetParam();
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request(Verification());
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    EXPECT_EQ(host_->Requests().size(), 1u);
    EXPECT_EQ(ApprovedLines(), s.flag == "Y" ? 1u : 0u);
    ExpectNoDeviation();
    ExpectNoCardData();
}

INSTANTIATE_TEST_SUITE_P(Verifications, GVerification, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return info.param.name; });

// The seventh request of the day carries the sequence number 000007; its
// bytes equal the hand-written golden request. Each request went once.
TEST_F(GAcceptance, SeventhRequestEqualsTheGoldenRequest) {
    StartOrFail("-XF");
    for (int n = 1; n <= 7; ++n) {
        const std::string answer = Request(Verification());
        ASSERT_EQ(LeftText(answer, 1), "Y") << n << ": " << Shown(answer);
    }
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(Shown(requests[6]), Shown(ReadGolden("G/authorization.txt")));
    EXPECT_EQ(ApprovedLines(), 7u);
    ExpectNoDeviation();
    ExpectNoCardData();
}

// The check-verification host keeps the verified checks itself: the
// module's settlement step asks for the close without an exchange, so
// settlement closes the batch at the terminal and sends nothing.
TEST_F(GAcceptance, SettlementClosesTheBatchWithoutAMessage) {
    host_->Script({"approve:654321", "approve:654322"});
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(Verification()), 1), "Y");
    ASSERT_EQ(LeftText(Request(Verification("80.25")), 1), "Y");
    ASSERT_EQ(ApprovedLines(), 2u);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    EXPECT_EQ(host_->Requests().size(), 2u);
    EXPECT_TRUE(Sales("G1").empty());
    ExpectNoDeviation();
    ExpectNoCardData();
}

// Training mode: the module's simulated answer passes its own approval test
// at its fixed places without a message to the host.
TEST_F(GAcceptance, TrainingVerificationIsApprovedWithoutTheHost) {
    StartOrFail("-DT -XF");
    ASSERT_EQ(ProcFetchNum(OperatingMode), 1);
    const std::string answer = Request(Verification());
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    EXPECT_TRUE(host_->Requests().empty());
    EXPECT_EQ(ApprovedLines(), 1u);
    ExpectNoCardData();
}

}  // namespace
