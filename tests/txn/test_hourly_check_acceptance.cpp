// The hourly check the way the graphical program sends it: "M0" through
// D32NXProcess between a clerk's requests, on the demonstration copy started
// by "I1" in training. The check runs as an hourly request and only it: the
// requests after it wait on the engine's clock exactly as long as the same
// requests before it, without the simulated dial's pauses an hourly request
// goes through in training.
#include <string>

#include "support/started_engine.h"

namespace {

using namespace nvx;

constexpr const char* kSale = "\"C1\",\"4111111111111111\",\"1230\",\"75.00\"";
constexpr const char* kHourlyCheck = "\"M0\",\"\",\"\"";

struct ClerkRequest {
    const char* name;
    const char* line;
    const char* flag;  // the answer's first character
};

struct Timed {
    std::string answer;
    int64_t ticks = 0;
};

class HourlyCheckBetweenRequests : public test::StartedEngine,
                                   public ::testing::WithParamInterface<ClerkRequest> {
  protected:
    Timed Send(const std::string& line) {
        const int64_t from = clock.MonotonicMs();
        Timed t;
        t.answer = Request(line);
        t.ticks = platform::MsToTicks(clock.MonotonicMs() - from);
        return t;
    }
};

TEST_P(HourlyCheckBetweenRequests, LeavesTheNextRequestsWaitAlone) {
    const ClerkRequest& c = GetParam();
    StartOrFail("-D");
    ASSERT_EQ(Request(kSale).substr(0, 1), "Y");
    const Timed before = Send(c.line);
    ASSERT_EQ(before.answer.substr(0, 1), c.flag) << before.answer;

    ASSERT_EQ(Request(kSale).substr(0, 1), "Y");
    const std::string setting = ProcFetch(HourlyRequestFlag);
    Request(kHourlyCheck);
    // The setting the start read is the one in force again.
    EXPECT_EQ(ProcFetch(HourlyRequestFlag), setting);

    const Timed after = Send(c.line);
    EXPECT_EQ(after.answer.substr(0, 1), c.flag) << after.answer;
    EXPECT_EQ(after.ticks, before.ticks)
        << c.name << " waited " << after.ticks << " ticks after the hourly check, " << before.ticks
        << " before it";
}

const ClerkRequest kClerkRequests[] = {
    {"Sale", kSale, "Y"},
    // The amount's last digit 9 stands for a host's decline in training.
    {"Decline", "\"C1\",\"4111111111111111\",\"1230\",\"99.99\"", "N"},
    {"Void", "\"C2\",\"4111111111111111\",\"1230\",\"75.00\"", "Y"},
};

INSTANTIATE_TEST_SUITE_P(Requests, HourlyCheckBetweenRequests, ::testing::ValuesIn(kClerkRequests),
                         [](const ::testing::TestParamInfo<ClerkRequest>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
