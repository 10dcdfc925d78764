// A training sale under the merchant's floor limit the way a caller makes it:
// the demonstration copy started by "I1" in demonstration mode, a keyed sale
// through D32NXProcess. The engine approves such a sale itself; the amount's
// last digit, which stands for a host's decline in training, declines nothing
// no host was asked about, and the sale is shown and stored as the approval
// it is, with its code. Above the floor limit the training host's declines
// still decline.
#include <string>

#include "support/started_engine.h"

namespace {

using namespace nvx;

struct FloorCase {
    const char* amount;
    bool approved;
};

class TrainingFloorSale : public test::StartedEngine,
                          public ::testing::WithParamInterface<FloorCase> {};

TEST_P(TrainingFloorSale, IsAnsweredAsTheEngineDecided) {
    const FloorCase& c = GetParam();
    StartOrFail("-D");
    const std::string answer =
        Request(std::string("\"C1\",\"4111111111111111\",\"1230\",\"") + c.amount + "\"");
    EXPECT_EQ(answer.substr(0, 1), c.approved ? "Y" : "N") << answer;
    // No referral code reaches the clerk as an answer.
    EXPECT_EQ(answer.find("Code: 02"), std::string::npos) << answer;
    if (c.approved) {
        // The approval code: six characters, no blank among them.
        ASSERT_GE(answer.size(), 7u) << answer;
        EXPECT_EQ(answer.substr(1, 6).find(' '), std::string::npos) << answer;
    }
    EXPECT_EQ(ApprovedLines(), c.approved ? 1u : 0u);
}

// The demonstration's Visa floor limit is 50.00.
const FloorCase kFloorCases[] = {
    {"2.01", true},  {"3.01", true},  {"3.33", true},   {"4.03", true},
    {"10.01", true}, {"10.00", true}, {"60.01", false}, {"60.03", false},
};

INSTANTIATE_TEST_SUITE_P(Amounts, TrainingFloorSale, ::testing::ValuesIn(kFloorCases));

}  // namespace
