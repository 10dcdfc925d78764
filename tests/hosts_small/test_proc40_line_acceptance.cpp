// Processor R on a serial line: the checking host on one end of a socat pty
// cable, the engine's first port on the other end, a packet-network link
// without a number to dial. Every request goes through D32NXProcess on a
// started demonstration copy; after every scenario the host saw no
// deviation, and only an approval leaves a batch line.
#include <cstdlib>

#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/fs_host_small.h"
#include "peers/socat_pty.h"

namespace {

using namespace nvx;
using fixed_check_test::ReadGolden;
using fixed_check_test::Shown;

constexpr const char* kNorwestLineAccount = "4111111111111111";
constexpr const char* kNorwestLineItem = "TERM0001MERCH001";

struct NorwestLineScenario {
    std::string name;
    std::string action;
    std::string flag;
    std::string text;
};

void PrintTo(const NorwestLineScenario& s, std::ostream* os) { *os << s.name; }

const NorwestLineScenario kNorwestLineScenarios[] = {
    {"Approved", "approve:654321", "Y", "654321"},
    {"Declined", "decline:DECLINED 05", "N", "DECLINED 05"},
    {"CodeA0", "raw:C1A0NOT AUTH        654321", "N", "NOT AUTH"},
    {"ThreeCharacters", "raw:C1A", "N", ""},
    {"Silence", "silent", "N", "NO ANSWER"},
    {"Garbage", "garbage", "N", ""},
};

class NorwestLine : public fixed_check_test::HostAcceptance,
                    public ::testing::WithParamInterface<NorwestLineScenario> {
  protected:
    void TearDown() override {
        if (host_) host_->Stop();
        HostAcceptance::TearDown();
        ::unsetenv("NVX_COM1");
    }
    void UseLine() {
        ASSERT_TRUE(cable_.ok()) << cable_.report();
        host_ = std::make_unique<peers::SmallFsHost>(
            peers::SmallFsTerminal{'R', kNorwestLineItem, "01"});
        ASSERT_TRUE(host_->ServeLine(cable_.second()));
        UseHost(0, 'R', kNorwestLineItem, "R");
        // The first port at 9600 on a packet-network link ("X"): no number
        // to dial.
        test::ReplaceLine(
            File("NORVALEX.SET"), 3,
            R"("VISA","","9600","X","","9600","X","","9600","X","","9600","X","","","R","R","VISA","","","","")");
        // A twenty-second answer time-out (two seconds of real time on the
        // tests' clock).
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            R"("COM1 N","","N","20","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        ::setenv("NVX_COM1", cable_.first().c_str(), 1);
    }
    peers::SocatPty cable_;
    std::unique_ptr<peers::SmallFsHost> host_;
};

TEST_P(NorwestLine, AnsweredAndStoredAsTheHostSays) {
    const NorwestLineScenario& s = GetParam();
    UseLine();
    host_->Script({s.action});
    StartOrFail("-XF");
    const std::string answer =
        Request(std::string("\"C1\",\"") + kNorwestLineAccount + "\",\"1230\",\"75.00\"");
    EXPECT_EQ(LeftText(answer, 1), s.flag) << Shown(answer);
    EXPECT_NE(answer.find(s.text), std::string::npos) << Shown(answer);
    const auto requests = host_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Shown(requests[0]), Shown(ReadGolden("R/sale.txt")));
    size_t approved = 0;
    for (const auto& line : Sales())
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, s.flag == "Y" ? 1u : 0u);
    EXPECT_EQ(host_->Deviations(), 0) << host_->DeviationText();
    EXPECT_EQ(LogsTracesAndFiles().find(kNorwestLineAccount), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Line, NorwestLine, ::testing::ValuesIn(kNorwestLineScenarios),
                         [](const auto& info) { return info.param.name; });

}  // namespace
