// Acceptance of processor "c" the way a caller goes: a demonstration copy
// started by a real "I1", its first merchant switched to processor "c" and
// its link on the checking host over loopback TCP. Every request goes
// through D32NXProcess; after every scenario the host saw no deviation.
#include "core/text_services.h"
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/fixed_check/fixed_check_host.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;

constexpr const char* kModuleCAcceptanceAccount = "4111111111111111";
constexpr const char* kModuleCAcceptanceSetupItem = "ABCDEFGHIJKLMNOP";

// A sale: the cardholder's name, the invoice number, the account, the
// expiry and the amount, in the order of the form below.
std::string ModuleCAcceptanceSale(const std::string& amount, const std::string& invoice = "123") {
    return "\"C1\",\"JOHN DOE\",\"" + invoice + "\",\"" + kModuleCAcceptanceAccount +
           "\",\"1230\",\"" + amount + "\"";
}

class CAcceptance : public fixed_check_test::HostAcceptance {
  protected:
    void SetUp() override {
        HostAcceptance::SetUp();
        peers::FixedCheckHost::Setup setup;
        setup.code = peers::FixedCheckHost::Code::Proc57;
        setup.merchant = "ABCDE";
        setup.merchantPiece = "FGHIJKLMNO";
        host_ = std::make_unique<peers::FixedCheckHost>(setup);
        host_->ServeTcp();
        UseHost(host_->port(), 'c', kModuleCAcceptanceSetupItem, "R");
        // The credit group of processor "c": the sale form carries the
        // invoice number in request field 1 and the account in field 2.
        // The demonstration's credit group (its installation processor "^").
        test::ReplaceLine(File("NORVALEX.REC"), 2, R"("S1","A:C1 020000,CMN INV ACT EXP AMT")");
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
        std::string scr = test::ReadFile(File("NORVALEX.SCR"));
        scr += "\"INV\",\"Invoice\",\"1\",\"-1\",\"9\",\"0\"\r\n";
        test::WriteFile(File("NORVALEX.SCR"), scr);
    }
    void TearDown() override {
        host_->Stop();
        HostAcceptance::TearDown();
    }
    void ExpectNoDeviation() {
        for (const auto& d : host_->Deviations())
            ADD_FAILURE() << d.message << " " << d.field << ": expected " << d.expected << ", got " << d.got
                          << " in " << Shown(host_->Received());
    }
    void ExpectNoCardData() {
        const std::string all = LogsTracesAndFiles();
        EXPECT_FALSE(all.empty());
        const size_t at = all.find(kModuleCAcceptanceAccount);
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

struct ModuleCAcceptanceScenario {
    std::string name;
    std::string action;
    std::string flag;
    std::string text;  // in the answer
};

void PrintTo(const ModuleCAcceptanceScenario& s, std::ostream* os) { *os << s.name; }

const ModuleCAcceptanceScenario kModuleCAcceptanceScenarios[] = {
    {"Approved", "approve:654321", "Y", "654321"},
    {"Declined", "decline:DECLINED 05", "N", "DECLINED 05"},
    {"Silence", "silent", "N", "NO ANSWER"},
    {"Garbage", "garbage", "N", ""},
    // The status answer of a settlement, not the answer of a sale.
    {"WrongSequence", "wrong-sequence", "N", ""},
};

class CSale : public CAcceptance,
              public ::testing::WithParamInterface<ModuleCAcceptanceScenario> {};

TEST_P(CSale, AnsweredAndStoredAsTheHostSays) {
    const ModuleCAcceptanceScenario& s = GetParam();
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request(ModuleCAcceptanceSale("75.00"));
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Shown(messages[0].raw), Shown(ReadGolden("c/authorization.txt")));
    EXPECT_EQ(ApprovedLines(), s.flag == "Y" ? 1u : 0u);
    ExpectNoDeviation();
    ExpectNoCardData();
}

INSTANTIATE_TEST_SUITE_P(Sales, CSale, ::testing::ValuesIn(kModuleCAcceptanceScenarios),
                         [](const auto& info) { return info.param.name; });

// The record table's own example, byte for byte: 12.34 goes as "0012".
TEST_F(CAcceptance, RecordTableExampleGoesByteForByte) {
    host_->Script({"approve:654321"});
    // 12.34 is under the shipped floor limit of the card range.
    EverySaleToTheHost();
    StartOrFail("-XF");
    const std::string answer = Request(ModuleCAcceptanceSale("12.34"));
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Shown(messages[0].raw), Shown(ReadGolden("c/authorization_example.txt")));
    EXPECT_EQ(messages[0].raw.size(), 35u);
    ExpectNoDeviation();
}

// The largest amount the shipped setup takes (below its limit of 9999.00)
// goes as its whole units: 9998.99 as "9998";
// 10000.00 has seven digits of hundredths, more than the record's six places
// hold: the sale is refused without a message to the host (here already by
// the setup's largest amount; the module's own refusal is the CRequest
// case "AmountTooWide"), never sent as "1000".
TEST_F(CAcceptance, AmountWiderThanItsFieldIsRefused) {
    host_->Script({"approve:654321"});
    StartOrFail("-XF");
    const std::string largest = Request(ModuleCAcceptanceSale("9998.99"));
    EXPECT_EQ(LeftText(largest, 1), "Y") << Shown(largest);
    ASSERT_EQ(host_->Messages().size(), 1u);
    EXPECT_EQ(host_->Messages()[0].raw.substr(30, 4), "9998");
    const std::string answer = Request(ModuleCAcceptanceSale("10000.00"));
    EXPECT_EQ(answer, "NINVALID AMOUNT") << Shown(answer);
    EXPECT_EQ(host_->Messages().size(), 1u);
    EXPECT_EQ(ApprovedLines(), 1u);
    ExpectNoDeviation();
}

// The settlement: STX, the header line, each detail line, each with its LF,
// and the trailer with the CRC; equal to the golden stream and passing the
// host's own CRC. The host's acceptance closes the batch.
TEST_F(CAcceptance, SettlementEqualsTheGoldenStreamAndClosesTheBatch) {
    host_->Script({"approve:654321", "approve:654322", "settle-accept"});
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(ModuleCAcceptanceSale("75.00")), 1), "Y");
    ASSERT_EQ(LeftText(Request(ModuleCAcceptanceSale("80.25", "124")), 1), "Y");
    ASSERT_EQ(Sales().size(), 2u);
    const std::string answer = Request("\"ST\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    EXPECT_EQ(Shown(host_->SettlementBytes()), Shown(ReadGolden("c/settlement.txt")));
    EXPECT_EQ(host_->TrailerChecks(), std::vector<bool>{true});
    EXPECT_TRUE(Sales().empty());
    ExpectNoDeviation();
    ExpectNoCardData();
}

// A refused settlement keeps the batch whole; the rerun sends each record
// once more, once.
TEST_F(CAcceptance, RefusedSettlementKeepsTheBatchAndTheRerunSendsEachRecordOnce) {
    host_->Script({"approve:654321", "approve:654322", "settle-refuse", "settle-accept"});
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(ModuleCAcceptanceSale("75.00")), 1), "Y");
    ASSERT_EQ(LeftText(Request(ModuleCAcceptanceSale("80.25", "124")), 1), "Y");
    const std::string refused = Request("\"ST\"");
    EXPECT_EQ(LeftText(refused, 1), "N") << Shown(refused);
    EXPECT_EQ(Sales().size(), 2u);
    EXPECT_EQ(ApprovedLines(), 2u);
    const std::string golden = ReadGolden("c/settlement.txt");
    EXPECT_EQ(Shown(host_->SettlementBytes()), Shown(golden));
    const std::string again = Request("\"ST\"");
    EXPECT_EQ(LeftText(again, 1), "Y") << Shown(again);
    EXPECT_EQ(Shown(host_->SettlementBytes()), Shown(golden + golden));
    EXPECT_EQ(host_->TrailerChecks(), (std::vector<bool>{true, true}));
    EXPECT_TRUE(Sales().empty());
    ExpectNoDeviation();
}

// Training mode: the module's simulated answer passes its own approval test
// without a message to the host, and carries no account.
TEST_F(CAcceptance, TrainingSaleIsApprovedWithoutTheHost) {
    StartOrFail("-DT -XF");
    ASSERT_EQ(ProcFetchNum(OperatingMode), 1);
    const std::string answer = Request(ModuleCAcceptanceSale("75.00"));
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    EXPECT_TRUE(host_->Messages().empty());
    EXPECT_EQ(ApprovedLines(), 1u);
    ExpectNoCardData();
}

}  // namespace
