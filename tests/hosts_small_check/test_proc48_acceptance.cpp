// Acceptance of the check service "Z" the way a caller goes: a
// demonstration copy started by a real "I1", its first merchant switched to
// "Z", its link on the checking host over loopback TCP. A check request
// ("G1" of the shipped check form of "Z") goes through D32NXProcess as a
// check, so the module builds its ":" list; the host checks it against its
// own table and answers as the test says. After every scenario the host saw
// no deviation, and the request equals its hand-written golden one.
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/small_check/small_check_host.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;

constexpr const char* kZSetupItem = "TERM0001MERCH001";
// The check service's transaction code of "G1" in the shipped record file.
constexpr const char* kCheckCode = "CHECK";

// The shipped check form of "Z": check type, check data, check number,
// amount, state, licence.
std::string Check(const std::string& type, const std::string& data, const std::string& licence) {
    return "\"G1\",\"" + type + "\",\"" + data + "\",\"1234\",\"75.00\",\"TX\",\"" + licence + "\"";
}

struct ZScenario {
    std::string name;
    char code;  // "Z", or "o" on a check
    std::string request;
    std::string action;
    std::string flag;
    std::string text;
    std::string golden;
};

void PrintTo(const ZScenario& s, std::ostream* os) { *os << s.name; }

const ZScenario kZScenarios[] = {
    {"KeyedApproved", 'Z', Check("P", "123456789012345", "12345678"), "approve:654321", "Y",
     "654321", "Z/check_keyed.txt"},
    {"KeyedDeclined", 'Z', Check("P", "123456789012345", "12345678"), "decline:DECLINED 05", "N",
     "DECLINED 05", "Z/check_keyed.txt"},
    {"KeyedSilence", 'Z', Check("P", "123456789012345", "12345678"), "silent", "N", "NO ANSWER",
     "Z/check_keyed.txt"},
    {"KeyedGarbage", 'Z', Check("P", "123456789012345", "12345678"), "garbage", "N", "",
     "Z/check_keyed.txt"},
    // The answer to another request (a batch's totals) approves nothing.
    {"KeyedWrongSequence", 'Z', Check("P", "123456789012345", "12345678"), "wrong-sequence", "N",
     "", "Z/check_keyed.txt"},
    {"ReadApproved", 'Z', Check("C", "T123456789T0012345", "12345678"), "approve:654321", "Y",
     "654321", "Z/check_read.txt"},
    {"LicenceOnlyApproved", 'Z', Check("", "", "12345678"), "approve:654321", "Y", "654321",
     "Z/check_licence_only.txt"},
    {"LicenceOnlyDeclined", 'Z', Check("", "", "12345678"), "decline:DECLINED 05", "N",
     "DECLINED 05", "Z/check_licence_only.txt"},
    // "o" on a check is the check service.
    {"OOnACheckApproved", 'o', Check("P", "123456789012345", "12345678"), "approve:654321", "Y",
     "654321", "Z/check_keyed.txt"},
};

class CheckServiceAcceptance : public fixed_check_test::HostAcceptance,
                               public ::testing::WithParamInterface<ZScenario> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
    }
    std::unique_ptr<peers::SmallCheckHost> host_;
};

TEST_P(CheckServiceAcceptance, AnsweredAndStoredAsTheHostSays) {
    const ZScenario& s = GetParam();
    host_ = std::make_unique<peers::SmallCheckHost>(s.code, kZSetupItem, kCheckCode);
    host_->ServeTcp();
    UseHost(host_->port(), s.code, kZSetupItem, "R");
    // The installation's check processor (its value 13) chooses
    // the record file's check group "G" + code.
    test::SetInstallValue(File("NORVALEX.SET"), 13, std::string(1, s.code));
    if (s.code == 'o') {
        // The shipped check form of "Z" serves the check of an "o" merchant.
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        const size_t at = rec.find("\"CHECK\",\"GZ\"");
        ASSERT_NE(at, std::string::npos);
        rec.replace(at, 12, "\"CHECK\",\"Go\"");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer = Request(s.request);
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Shown(requests[0]), Shown(ReadGolden(s.golden)));
    size_t approved = 0;
    for (const auto& line : Sales("G1"))
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, s.flag == "Y" ? 1u : 0u);
    for (const auto& d : host_->Deviations())
        ADD_FAILURE() << d.field << ": expected " << d.expected << ", got " << Shown(d.got);
}

INSTANTIATE_TEST_SUITE_P(Checks, CheckServiceAcceptance, ::testing::ValuesIn(kZScenarios),
                         [](const auto& info) { return info.param.name; });

}  // namespace
