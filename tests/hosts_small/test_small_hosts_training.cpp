// In training mode no host is asked: the modules of processors e, U, X, i
// and j interpret the engine's generated answer as if it had come from the
// host, and a generated approval is an approval. The sale goes through
// D32NXProcess on a demonstration copy started in training mode; one
// approved batch line holds the reply the module made. (U's simulated
// approval reads "APROBADO", one of the approval words it names.)
#include "hosts_fixed_check/fixed_check_support.h"

namespace {

using namespace nvx;
using fixed_check_test::Shown;

struct SmallTrainingCase {
    std::string name;
    char code;
    std::string reply;   // how the stored reply begins
    std::string answer;  // what stands in the answer after "Y"
};

void PrintTo(const SmallTrainingCase& c, std::ostream* os) { *os << c.name; }

const SmallTrainingCase kSmallTrainingCases[] = {
    // The whole positional reply: approval "1" at place 2, the sequence
    // number at 5-10, the answer shows places 11-16.
    {"e", 'e', "X100000001", "0509"},
    {"X", 'X', "100509 APPROVED", "PPROVED"},
    // The whole reply: "0" first, the code at 8-13.
    {"i", 'i', "00-APR 100509   REF-01100509", "100509"},
    {"j", 'j', "100509 APPROVED", "100509"},
    // The generated code, then the module's Spanish approval and the code;
    // the answer shows the reply's last six characters.
    {"U", 'U', "100509APROBADO 100509", "100509"},
};

class SmallHostTraining : public fixed_check_test::HostAcceptance,
                          public ::testing::WithParamInterface<SmallTrainingCase> {};

TEST_P(SmallHostTraining, AGeneratedApprovalIsAnApproval) {
    const SmallTrainingCase& c = GetParam();
    UseHost(1, c.code, "TERM0001MERCH0000042", "R");
    EverySaleToTheHost();
    StartOrFail("-D");
    const std::string answer = Request("\"C1\",\"4111111111111111\",\"1230\",\"75.00\"");
    EXPECT_EQ(LeftText(answer, 1), "Y") << Shown(answer);
    EXPECT_NE(answer.find(c.answer), std::string::npos) << Shown(answer);
    const auto sales = Sales();
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(LeftText(sales[0][25], 1), "A");
    EXPECT_EQ(LeftText(sales[0][24], TextLength(c.reply)), c.reply) << Shown(sales[0][24]);
}

INSTANTIATE_TEST_SUITE_P(Training, SmallHostTraining, ::testing::ValuesIn(kSmallTrainingCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
