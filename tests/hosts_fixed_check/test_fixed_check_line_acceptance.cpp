// Processors "c" and "7" on a serial line: the checking host on one end of a
// socat pty cable, the engine's first port on the other end, everything else
// as over loopback TCP.
// Every request goes through D32NXProcess on a started demonstration copy;
// after every scenario the host saw no deviation.
#include <cstdlib>

#include "core/text_services.h"
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/fixed_check/fixed_check_host.h"
#include "peers/socat_pty.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;

constexpr const char* kAccount = "4111111111111111";

// The request of a sale of the code's form.
std::string Sale(char code, const std::string& amount, const std::string& invoice = "123") {
    if (code == 'c')
        return "\"C1\",\"JOHN DOE\",\"" + invoice + "\",\"" + kAccount + "\",\"1230\",\"" + amount + "\"";
    return std::string("\"C1\",\"") + kAccount + "\",\"1230\",\"" + amount + "\"";
}

class FixedCheckLine : public fixed_check_test::HostAcceptance {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
        ::unsetenv("NVX_COM1");
    }
    // The first merchant on processor code, its host on the far end of the
    // cable.
    void UseLine(char code) {
        ASSERT_TRUE(cable_.ok()) << cable_.report();
        peers::FixedCheckHost::Setup setup;
        std::string setupItem;
        if (code == 'c') {
            setup.code = peers::FixedCheckHost::Code::Proc57;
            setup.merchant = "ABCDE";
            setup.merchantPiece = "FGHIJKLMNO";
            setupItem = "ABCDEFGHIJKLMNOP";
        } else {
            setup.code = peers::FixedCheckHost::Code::Proc13;
            setup.merchant = "TERM0001MERCH001";
            setup.merchantPiece = "M0001MERCH001";
            setup.foodAndBar = true;
            setup.formFields = {"ACT", "EXP"};
            setupItem = setup.merchant;
        }
        host_ = std::make_unique<peers::FixedCheckHost>(setup);
        ASSERT_TRUE(host_->ServeLine(cable_.second()));
        UseHost(0, code, setupItem, code == 'c' ? "R" : "F");
        EverySaleToTheHost();
        const std::string c(1, code);
        // The first port at 9600 on a packet-network link ("X") for the
        // authorizations and for the settlement: no number to dial.
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","9600","X","","9600","X","","9600","X","","9600","X","","",")" + c + R"(",")" + c +
                              R"(","VISA","","","","")");
        // A twenty-second answer time-out (two seconds of real time on the
        // tests' clock): a loaded machine still carries the answer in time.
        test::ReplaceLine(File("NORVALEX.SET"), 10,
                          R"("COM1 N","","N","20","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        ::setenv("NVX_COM1", cable_.first().c_str(), 1);
        if (code == 'c') {
            test::ReplaceLine(File("NORVALEX.REC"), 2, R"("S1","A:C1 020000,CMN INV ACT EXP AMT")");
            std::string scr = test::ReadFile(File("NORVALEX.SCR"));
            scr += "\"INV\",\"Invoice\",\"1\",\"-1\",\"9\",\"0\"\r\n";
            test::WriteFile(File("NORVALEX.SCR"), scr);
        } else {
            test::ReplaceLine(File("NORVALEX.REC"), 1, R"("CREDIT","C^T")");
            test::ReplaceLine(File("NORVALEX.REC"), 2, R"("S1","A:C1 020000,ACT EXP AMT")");
        }
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    void ExpectNoDeviation() {
        for (const auto& d : host_->Deviations())
            ADD_FAILURE() << d.message << " " << d.field << ": expected " << d.expected << ", got " << Shown(d.got);
    }
    void ExpectNoCardData() {
        const std::string all = LogsTracesAndFiles();
        EXPECT_FALSE(all.empty());
        const size_t at = all.find(kAccount);
        EXPECT_EQ(at, std::string::npos) << Shown(all.substr(at > 100 ? at - 100 : 0, 200));
    }
    size_t ApprovedLines() {
        size_t n = 0;
        for (const auto& s : Sales())
            if (LeftText(s[25], 1) == "A") ++n;
        return n;
    }
    peers::SocatPty cable_;
    std::unique_ptr<peers::FixedCheckHost> host_;
};

struct Scenario {
    std::string name;
    char code;
    std::string action;
    std::string flag;
    std::string text;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

const Scenario kScenarios[] = {
    {"CApproved", 'c', "approve:654321", "Y", "654321"},
    {"CDeclined", 'c', "decline:DECLINED 05", "N", "DECLINED 05"},
    {"CSilence", 'c', "silent", "N", "NO ANSWER"},
    {"CGarbage", 'c', "garbage", "N", ""},
    {"CWrongSequence", 'c', "wrong-sequence", "N", ""},
    {"SevenApproved", '7', "approve:654321", "Y", "654321"},
    {"SevenDeclined", '7', "decline:DECLINED 05", "N", "DECLINED 05"},
    {"SevenSilence", '7', "silent", "N", "NO ANSWER"},
    {"SevenGarbage", '7', "garbage", "N", ""},
    {"SevenWrongSequence", '7', "wrong-sequence", "N", ""},
};

class FixedCheckLineSale : public FixedCheckLine, public ::testing::WithParamInterface<Scenario> {};

TEST_P(FixedCheckLineSale, AnsweredAndStoredAsTheHostSays) {
    const Scenario& s = GetParam();
    UseLine(s.code);
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request(Sale(s.code, s.code == 'c' ? "75.00" : "12.50"));
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    const auto messages = host_->Messages();
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(Shown(messages[0].raw),
              Shown(ReadGolden(s.code == 'c' ? "c/authorization.txt" : "7/authorization.txt")));
    EXPECT_EQ(ApprovedLines(), s.flag == "Y" ? 1u : 0u);
    ExpectNoDeviation();
    ExpectNoCardData();
}

INSTANTIATE_TEST_SUITE_P(Sales, FixedCheckLineSale, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return info.param.name; });

// Settlement on the line: refused once, the batch stays whole; the rerun
// sends each record once more, and the stream each time equals the golden
// one ("c" with its CRC right).
class FixedCheckLineSettlement : public FixedCheckLine, public ::testing::WithParamInterface<char> {};

TEST_P(FixedCheckLineSettlement, RefusedThenAcceptedSendsTheGoldenStreamEachTime) {
    const char code = GetParam();
    UseLine(code);
    host_->Script({"approve:654321", "approve:654322", "settle-refuse", "settle-accept"});
    StartOrFail("-XF");
    ASSERT_EQ(LeftText(Request(Sale(code, "75.00")), 1), "Y");
    {
        const std::string second = Request(Sale(code, "80.25", "124"));
        ASSERT_EQ(LeftText(second, 1), "Y") << Shown(second) << " host got " << Shown(host_->Received());
    }
    const std::string refused = Request("\"ST\"");
    EXPECT_EQ(LeftText(refused, 1), "N") << Shown(refused);
    EXPECT_EQ(ApprovedLines(), 2u);
    const std::string golden = ReadGolden(std::string(1, code) + "/settlement.txt");
    EXPECT_EQ(Shown(host_->SettlementBytes()), Shown(golden));
    const std::string again = Request("\"ST\"");
    EXPECT_EQ(LeftText(again, 1), "Y") << Shown(again);
    EXPECT_EQ(Shown(host_->SettlementBytes()), Shown(golden + golden));
    if (code == 'c') EXPECT_EQ(host_->TrailerChecks(), (std::vector<bool>{true, true}));
    EXPECT_TRUE(Sales().empty());
    ExpectNoDeviation();
    ExpectNoCardData();
}

INSTANTIATE_TEST_SUITE_P(Settlements, FixedCheckLineSettlement, ::testing::Values('c', '7'),
                         [](const auto& info) { return info.param == 'c' ? std::string("C") : std::string("Seven"); });

}  // namespace
