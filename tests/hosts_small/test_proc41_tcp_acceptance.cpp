// Acceptance of code S on its TCP hosts, where a check goes: a demonstration
// copy started by a real "I1", its first merchant and its installation's
// check processor switched to S, its link on the checking host over
// loopback TCP. The check "G1" goes through D32NXProcess; the module's own
// short answers decide ("00" approves, the last six characters are the
// code). After each scenario the host saw no deviation, the request equals
// the hand-written golden one, and the batch holds one approved check for
// an approval and none otherwise.
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/fs_host_proc43_46_63_64.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;

constexpr const char* kCodeSSetupItem = "TERM0001MERCH001";

struct CodeSScenario {
    std::string name;
    std::string action;
    std::string flag;
    std::string text;
};

void PrintTo(const CodeSScenario& s, std::ostream* os) { *os << s.name; }

const CodeSScenario kCodeSScenarios[] = {
    {"Approved", "approve:654321", "Y", "654321"},
    {"Declined", "decline:DECLINED", "N", "05 DECLINED"},
    {"Silence", "silent", "N", "NO ANSWER"},
    {"Garbage", "garbage", "N", ""},
};

class CodeSTcpCheck : public fixed_check_test::HostAcceptance,
                      public ::testing::WithParamInterface<CodeSScenario> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::SmallFsCodesHost> host_;
};

TEST_P(CodeSTcpCheck, AnsweredByTheShortReply) {
    const CodeSScenario& s = GetParam();
    host_ = std::make_unique<peers::SmallFsCodesHost>('S', kCodeSSetupItem, "01");
    host_->ServeTcp();
    UseHost(host_->port(), 'S', kCodeSSetupItem, "R");
    // The installation's check processor (its value 13) chooses the record
    // file's check group "GS".
    test::SetInstallValue(File("NORVALEX.SET"), 13, "S");
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request("\"G1\",\"12.50\"");
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Shown(requests[0]), Shown(ReadGolden("S/check_tcp.txt")));
    size_t approved = 0;
    for (const auto& line : Sales("G1"))
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, s.flag == "Y" ? 1u : 0u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
}

INSTANTIATE_TEST_SUITE_P(Checks, CodeSTcpCheck, ::testing::ValuesIn(kCodeSScenarios),
                         [](const auto& info) { return info.param.name; });

}  // namespace
