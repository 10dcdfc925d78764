// Processor "M" on a serial line: the checking host on one end of a socat
// pty cable, the engine's first port on the other, everything else as over
// loopback TCP. Processor "m" in front of it over TCP: a sale reaches "M".
#include <cstdlib>

#include "core/text_services.h"
#include "hosts_keyword/keyword_support.h"
#include "peers/socat_pty.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;
using keyword_test::kKeywordAccount;
using keyword_test::kKeywordSetupItem;
using keyword_test::KeywordSale;

class Proc35Line : public keyword_test::KeywordAcceptance {
  protected:
    void TearDown() override {
        KeywordAcceptance::TearDown();
        ::unsetenv("NVX_COM1");
    }
    void UseLine() {
        ASSERT_TRUE(cable_.ok()) << cable_.report();
        host_ = std::make_unique<peers::KeywordHost>('M', kKeywordSetupItem);
        ASSERT_TRUE(host_->ServeDevice(cable_.second()));
        UseHost(0, 'M', kKeywordSetupItem, "R");
        EverySaleToTheHost();
        // The first port at 9600 on a packet-network link ("X"): no number
        // to dial.
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","9600","X","","9600","X","","9600","X","","9600","X","","","M","M","VISA","","","","")");
        // A sixty-second answer time-out (six seconds of real time on the
        // tests' clock): a loaded machine still carries the answer in time.
        test::ReplaceLine(File("NORVALEX.SET"), 10,
                          R"("COM1 N","","N","60","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        ::setenv("NVX_COM1", cable_.first().c_str(), 1);
    }
    peers::SocatPty cable_;
};

struct Proc35LineScenario {
    std::string name;
    std::string action;
    std::string flag;
    std::string text;
};

void PrintTo(const Proc35LineScenario& s, std::ostream* os) { *os << s.name; }

const Proc35LineScenario kProc35LineScenarios[] = {
    {"Captured", "reply:CAPTURED 654321", "Y", "654321"},
    {"Declined", "reply:9XX", "N", "9XX"},
    {"Silence", "silent", "N", "NO ANSWER"},
    {"Garbage", "garbage", "N", ""},
};

class Proc35LineSale : public Proc35Line, public ::testing::WithParamInterface<Proc35LineScenario> {};

TEST_P(Proc35LineSale, AnsweredAndStoredAsTheHostSays) {
    const Proc35LineScenario& s = GetParam();
    UseLine();
    host_->ExpectCvv("123");
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request(KeywordSale("123"));
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    const auto sales = Of("sale");
    ASSERT_GE(sales.size(), 1u);
    EXPECT_EQ(Shown(sales[0].text), Shown(ReadGolden("M/sale.txt")));
    EXPECT_EQ(ApprovedSales(), s.flag == "N" ? 0u : 1u);
    EXPECT_EQ(LogsTracesAndFiles().find(kKeywordAccount), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sales, Proc35LineSale, ::testing::ValuesIn(kProc35LineScenarios),
                         [](const auto& info) { return info.param.name; });

// Code "m": an authorization goes to "M" (the same record, a five-character
// approval code completed with "0"), here keyed as the window keys it, the
// expiry year first: the host gets m's own golden request, month first.
struct SmallMSaleScenario {
    std::string name;
    std::string action;
    std::string flag;
    std::string text;
};

void PrintTo(const SmallMSaleScenario& s, std::ostream* os) { *os << s.name; }

const SmallMSaleScenario kSmallMSaleScenarios[] = {
    {"FiveCharacterCode", "reply:CAPTURED 12345", "Y", "123450"},
    {"Declined", "reply:9XX", "N", "9XX"},
    {"Silence", "silent", "N", "NO ANSWER"},
};

class SmallMSale : public keyword_test::KeywordAcceptance,
                   public ::testing::WithParamInterface<SmallMSaleScenario> {};

TEST_P(SmallMSale, TheKeywordHostAnswers) {
    const SmallMSaleScenario& s = GetParam();
    host_ = std::make_unique<peers::KeywordHost>('m', kKeywordSetupItem);
    host_->ServeTcp();
    UseHost(host_->port(), 'm', kKeywordSetupItem, "R");
    EverySaleToTheHost();
    host_->ExpectCvv("123");
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request(std::string("\"C1\",\"") + kKeywordAccount + "\",\"3012\",\"12.50\",\"123\"");
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    const auto sales = Of("sale");
    ASSERT_EQ(host_->Messages().size(), 1u);
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(Shown(sales[0].text), Shown(ReadGolden("proc67/sale.txt")));
    EXPECT_EQ(ApprovedSales(), s.flag == "N" ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Sales, SmallMSale, ::testing::ValuesIn(kSmallMSaleScenarios),
                         [](const auto& info) { return info.param.name; });

}  // namespace
