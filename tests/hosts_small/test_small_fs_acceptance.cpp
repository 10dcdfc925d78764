// Acceptance of processors x, w, O, N, J and R the way a caller goes: a
// demonstration copy started by a real "I1", its first merchant switched to
// the processor, its link on the checking host over loopback TCP. Every sale
// goes through D32NXProcess; the host saw no deviation after any scenario,
// the request equals the hand-written golden one, and only an approval
// leaves a batch line.
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/fs_host_small.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;

constexpr const char* kSmallFsAccount = "4111111111111111";
constexpr const char* kSmallFsItem = "TERM0001MERCH001";

struct SmallFsScenario {
    std::string name;
    char code;
    std::string body;
    std::string action;
    std::string flag;
    std::string text;
};

void PrintTo(const SmallFsScenario& s, std::ostream* os) { *os << s.name; }

const SmallFsScenario kSmallFsScenarios[] = {
    {"xApproved", 'x', "0100", "approve:654321", "Y", "654321"},
    {"xDeclined", 'x', "0100", "decline:DECLINED 05", "N", "DECLINED 05"},
    {"xSilence", 'x', "0100", "silent", "N", "NO ANSWER"},
    {"xGarbage", 'x', "0100", "garbage", "N", ""},
    {"wApproved", 'w', "01", "approve:654321", "Y", "654321"},
    {"wDeclined", 'w', "01", "decline:DECLINED 05", "N", "DECLINED 05"},
    {"wSilence", 'w', "01", "silent", "N", "NO ANSWER"},
    {"wGarbage", 'w', "01", "garbage", "N", ""},
    {"OApproved", 'O', "01", "approve:123456", "Y", "123456102030"},
    {"ODeclined", 'O', "01", "decline:DECLINED", "N", "DECLINED"},
    {"OSilence", 'O', "01", "silent", "N", "NO ANSWER"},
    {"OGarbage", 'O', "01", "garbage", "N", ""},
    {"NApproved", 'N', "10", "approve:123456", "Y", "123456"},
    {"NDuplicate", 'N', "10", "dup:123456", "N", "DUP"},
    {"NDeclined", 'N', "10", "decline:DECLINE", "N", "DECLINE"},
    {"NSilence", 'N', "10", "silent", "N", "NO ANSWER"},
    {"NGarbage", 'N', "10", "garbage", "N", ""},
    {"JApproved", 'J', "01", "approve:654321", "Y", "654321"},
    {"JDeclined", 'J', "01", "decline:DECLINED 05", "N", "DECLINED 05"},
    {"JSilence", 'J', "01", "silent", "N", "NO ANSWER"},
    {"JGarbage", 'J', "01", "garbage", "N", ""},
    {"RApproved", 'R', "01", "approve:654321", "Y", "654321"},
    {"RDeclined", 'R', "01", "decline:DECLINED 05", "N", "DECLINED 05"},
    {"RSilence", 'R', "01", "silent", "N", "NO ANSWER"},
    {"RGarbage", 'R', "01", "garbage", "N", ""},
    // The reply code "A0" at 3-4 declines; so does a reply too short to hold
    // a code, or one whose code is not two letters or digits.
    {"RCodeA0", 'R', "01", "raw:C1A0NOT AUTH        654321", "N", ""},
    {"RThreeCharacters", 'R', "01", "raw:C1A", "N", ""},
    {"RControlCode", 'R', "01", "raw:C1#!NOT AUTH        654321", "N", ""},
    {"NDuplicateWithoutCode", 'N', "10", "raw:AP DUP", "N", ""},
    {"OOtherReplyCode", 'O', "01", "raw:RS10A123456 S 102030", "N", ""},
    // ACK with nothing after it, an empty frame and a frame of one byte.
    {"xAckOnly", 'x', "0100", "ack", "N", ""},
    {"wAckOnly", 'w', "01", "ack", "N", ""},
    {"OAckOnly", 'O', "01", "ack", "N", ""},
    {"NAckOnly", 'N', "10", "ack", "N", ""},
    {"JAckOnly", 'J', "01", "ack", "N", ""},
    {"RAckOnly", 'R', "01", "ack", "N", ""},
    {"JEmptyFrame", 'J', "01", "garbage:empty", "N", ""},
    {"OOneByte", 'O', "01", "garbage:byte", "N", ""},
    {"NOneByte", 'N', "10", "garbage:byte", "N", ""},
    // The approval after the terminal stopped waiting, and half an approval
    // before the host hangs up.
    {"xLate", 'x', "0100", "late:654321", "N", ""},
    {"RLate", 'R', "01", "late:654321", "N", ""},
    {"NDropped", 'N', "10", "drop", "N", ""},
    {"JDropped", 'J', "01", "drop", "N", ""},
    {"xNoApprovalDigit", 'x', "0100",
     "raw:ABCDEFGHIJKLMN5HELD\x1c"
     "000001\x1c"
     "654321\x1c",
     "N", ""},
};

class SmallFsSale : public fixed_check_test::HostAcceptance,
                    public ::testing::WithParamInterface<SmallFsScenario> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::SmallFsHost> host_;
};

TEST_P(SmallFsSale, AnsweredAndStoredAsTheHostSays) {
    const SmallFsScenario& s = GetParam();
    host_ =
        std::make_unique<peers::SmallFsHost>(peers::SmallFsTerminal{s.code, kSmallFsItem, s.body});
    host_->ServeTcp();
    UseHost(host_->port(), s.code, kSmallFsItem, "R");
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer =
        Request(std::string("\"C1\",\"") + kSmallFsAccount + "\",\"1230\",\"75.00\"");
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Shown(requests[0]), Shown(ReadGolden(std::string(1, s.code) + "/sale.txt")));
    // O's line confirms an answer it took, once; silence and a bare ACK
    // draw none.
    const bool answered = s.action != "silent" && s.action != "ack";  // O has no late or drop case
    EXPECT_EQ(host_->Confirmations().size(), s.code == 'O' && answered ? 1u : 0u);
    size_t approved = 0;
    for (const auto& line : Sales())
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, s.flag == "Y" ? 1u : 0u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
    EXPECT_EQ(LogsTracesAndFiles().find(kSmallFsAccount), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sales, SmallFsSale, ::testing::ValuesIn(kSmallFsScenarios),
                         [](const auto& info) { return info.param.name; });

// N with the merchant's address check on: the postal code and street ride
// behind the amount, each after "#", and the host checks them.
struct AvsScenario {
    std::string name;
    std::string action;
    std::string flag;
    std::string text;
};

void PrintTo(const AvsScenario& s, std::ostream* os) { *os << s.name; }

const AvsScenario kAvsScenarios[] = {
    {"Approved", "approve:123456", "Y", "123456"},
    {"Declined", "decline:DECLINE", "N", "DECLINE"},
    {"Silence", "silent", "N", "NO ANSWER"},
};

class NAddressSale : public fixed_check_test::HostAcceptance,
                          public ::testing::WithParamInterface<AvsScenario> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::SmallFsHost> host_;
};

TEST_P(NAddressSale, SendsTheAddressBehindTheAmount) {
    const AvsScenario& s = GetParam();
    host_ = std::make_unique<peers::SmallFsHost>(peers::SmallFsTerminal{'N', kSmallFsItem, "10"});
    host_->ServeTcp();
    // A mail-order merchant: its screen asks for the address.
    UseHost(host_->port(), 'N', kSmallFsItem, "M");
    std::string set = test::ReadFile(File("NORVALEX.SET"));
    const std::string off = R"(,"M","0","N","N",)";
    const size_t at = set.find(off);
    ASSERT_NE(at, std::string::npos);
    set.replace(at, off.size(), R"(,"M","0","Y","N",)");
    test::WriteFile(File("NORVALEX.SET"), set);
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request(std::string("\"C1\",\"") + kSmallFsAccount +
                                       "\",\"1230\",\"75.00\",\"55401\",\"1 Main St\"");
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Shown(requests[0]), Shown(ReadGolden("N/sale_avs.txt")));
    size_t approved = 0;
    for (const auto& line : Sales())
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, s.flag == "Y" ? 1u : 0u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
    EXPECT_EQ(LogsTracesAndFiles().find(kSmallFsAccount), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sales, NAddressSale, ::testing::ValuesIn(kAvsScenarios),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// Training mode: no message reaches the host; the module's simulated reply,
// read as a host reply, approves the sale and leaves one batch line.
class SmallFsTraining : public fixed_check_test::HostAcceptance,
                        public ::testing::WithParamInterface<char> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::SmallFsHost> host_;
};

TEST_P(SmallFsTraining, SimulatedReplyApprovesWithoutTheHost) {
    const char code = GetParam();
    host_ = std::make_unique<peers::SmallFsHost>(peers::SmallFsTerminal{code, kSmallFsItem, ""});
    host_->ServeTcp();
    UseHost(host_->port(), code, kSmallFsItem, "R");
    StartOrFail("-DT");
    ASSERT_EQ(ProcFetchNum(OperatingMode), 1);
    const std::string answer =
        Request(std::string("\"C1\",\"") + kSmallFsAccount + "\",\"1230\",\"75.00\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    // The generated approval code is the time, 100509; O adds its reply's
    // time, R's simulated reply carries six "2" as its code. (J's code is
    // the reply's last six characters, which the generated reply fills
    // with its approval word.)
    const std::map<char, std::string> codes = {
        {'x', "100509"}, {'w', "100509"}, {'O', "100509100509"}, {'N', "100509"}, {'R', "222222"}};
    if (codes.count(code))
        EXPECT_EQ(MidText(answer, 2, TextLength(codes.at(code))), codes.at(code));
    EXPECT_TRUE(host_->Requests().empty());
    size_t approved = 0;
    for (const auto& line : Sales())
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, 1u);
}

INSTANTIATE_TEST_SUITE_P(Training, SmallFsTraining, ::testing::Values('x', 'w', 'O', 'N', 'J', 'R'),
                         [](const auto& info) { return std::string(1, info.param); });

}  // namespace
