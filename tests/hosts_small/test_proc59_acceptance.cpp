// Acceptance of processor "e" the way a caller goes: a demonstration copy
// started by a real "I1", its first merchant switched to the processor, its
// line on the checking host over loopback TCP or over a socat
// pseudo-terminal pair. The host reads the lead-in, SOH, the record, the
// substituted check character and ETX by its own code; after each scenario
// it saw no deviation, the message equals the hand-written golden one, and
// the batch holds one approved line for an approval and none otherwise.
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/fixed_record_host.h"
#include "peers/socat_pty.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;

// Twenty characters, so that places 11-20 of the setup item are its own.
constexpr const char* kProc59SetupItem = "TERM0001MERCH0000042";
constexpr const char* kProc59Account = "4111111111111111";
constexpr const char* kProc59AccountHex = "34313131313131313131313131313131";

struct Proc59Scenario {
    std::string name;
    bool pty;
    std::string action;
    std::string flag;
    std::string text;
};

void PrintTo(const Proc59Scenario& s, std::ostream* os) { *os << s.name; }

const Proc59Scenario kProc59Scenarios[] = {
    {"TcpApproved", false, "approve:654321", "Y", "654321"},
    {"TcpDeclined", false, "decline:DECLINED", "N", ""},
    {"TcpSilence", false, "silent", "N", "NO ANSWER"},
    {"TcpGarbage", false, "garbage", "N", ""},
    {"TcpGarbageEmpty", false, "garbage:empty", "N", ""},
    {"PtyApproved", true, "approve:654321", "Y", "654321"},
    {"PtyDeclined", true, "decline:DECLINED", "N", ""},
    {"PtyGarbage", true, "garbage", "N", ""},
};

class Proc59Sale : public fixed_check_test::HostAcceptance,
                   public ::testing::WithParamInterface<Proc59Scenario> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
        ::unsetenv("NVX_COM1");
    }
    std::unique_ptr<peers::FixedRecordHost> host_;
    std::unique_ptr<peers::SocatPty> pair_;
};

TEST_P(Proc59Sale, TheRecordInItsOwnFrame) {
    const Proc59Scenario& s = GetParam();
    host_ = std::make_unique<peers::FixedRecordHost>(peers::FixedRecordHost::Frame::Dial, "01",
                                                     kProc59SetupItem);
    if (s.pty) {
        pair_ = std::make_unique<peers::SocatPty>();
        ASSERT_TRUE(pair_->ok()) << pair_->report();
        ASSERT_TRUE(host_->ServePty(pair_->second()));
        UseHost(0, 'e', kProc59SetupItem, "R");
        // The first port at 9600 on a packet-network link ("X"): no number
        // to dial; a twenty-second answer time-out (two seconds of real
        // time on the tests' clock).
        test::ReplaceLine(
            File("NORVALEX.SET"), 3,
            R"("VISA","","9600","X","","9600","X","","9600","X","","9600","X","","","e","e","VISA","","","","")");
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            R"("COM1 N","","N","20","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        ::setenv("NVX_COM1", pair_->first().c_str(), 1);
    } else {
        host_->ServeTcp();
        UseHost(host_->port(), 'e', kProc59SetupItem, "R");
    }
    EverySaleToTheHost();
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer =
        Request(std::string("\"C1\",\"") + kProc59Account + "\",\"1230\",\"75.00\"");
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Shown(messages[0]),
              Shown(ReadGolden(s.pty ? "e/sale_record_serial.txt" : "e/sale_record.txt")));
    size_t approved = 0;
    for (const auto& line : Sales())
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, s.flag == "Y" ? 1u : 0u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
    // The message holds NUL, so the host message log writes it in hex: the
    // account must not stand there in hex either.
    const std::string logs = LogsTracesAndFiles();
    EXPECT_EQ(logs.find(kProc59Account), std::string::npos);
    EXPECT_EQ(logs.find(kProc59AccountHex), std::string::npos);
    EXPECT_NE(logs.find("SEND MESSAGE:"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sales, Proc59Sale, ::testing::ValuesIn(kProc59Scenarios),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// A check goes to processor e's TCP link: the exchange's fields behind the
// setup item, closed by ETX and the check character, and answered in plain
// text, which only the engine's own approval words approve.
struct Proc59CheckScenario {
    std::string name;
    std::string action;
    std::string flag;
    std::string text;
};

void PrintTo(const Proc59CheckScenario& s, std::ostream* os) { *os << s.name; }

const Proc59CheckScenario kProc59CheckScenarios[] = {
    {"Approved", "approve:654321", "Y", "654321"},
    {"Declined", "decline:DECLINE 05", "N", "DECLINE 05"},
    {"Silence", "silent", "N", "NO ANSWER"},
    {"Garbage", "garbage", "N", ""},
};

class Proc59Check : public fixed_check_test::HostAcceptance,
                    public ::testing::WithParamInterface<Proc59CheckScenario> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::FixedRecordHost> host_;
};

TEST_P(Proc59Check, TheTcpFrameOfACheck) {
    const Proc59CheckScenario& s = GetParam();
    host_ = std::make_unique<peers::FixedRecordHost>(peers::FixedRecordHost::Frame::Tcp, "01",
                                                     kProc59SetupItem);
    host_->ServeTcp();
    UseHost(host_->port(), 'e', kProc59SetupItem, "R");
    // The installation's check processor (its value 13) chooses the record
    // file's check group "Ge".
    test::SetInstallValue(File("NORVALEX.SET"), 13, "e");
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request("\"G1\",\"12.50\"");
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    const auto messages = host_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Shown(messages[0]), Shown(ReadGolden("e/check_tcp.txt")));
    size_t approved = 0;
    for (const auto& line : Sales("G1"))
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, s.flag == "Y" ? 1u : 0u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
}

INSTANTIATE_TEST_SUITE_P(Checks, Proc59Check, ::testing::ValuesIn(kProc59CheckScenarios),
                         [](const auto& info) { return info.param.name; });

}  // namespace
