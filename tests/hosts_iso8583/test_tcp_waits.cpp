// The waits of a sale on a TCP link, through D32NXProcess against the ISO
// 8583 card host of tests/peers on loopback TCP, on a working directory
// started by a real "I1". The engine's clock moves only when the engine
// sleeps or its line stays silent for a whole wait, so the ticks a sale
// takes are exactly the pauses and vain waits the engine made: a host that
// answers and closes, or answers and keeps the connection open, ends the
// sale at once; a silent host still costs every
// whole answer time-out; a host that answers only after the time-out is not
// waited for.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "core/engine_reset.h"
#include "core/text_services.h"
#include "support/iso_host_engine.h"
#include "support/line_wait_clock.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

// The wait for more answer after the engine's ACK, in ticks: a sale that
// took this long waited for an EOT that was not coming.
constexpr int64_t kMoreAnswerTicks = 76;
// The answer time-out of the demonstration's host link, in ticks (the
// settings' host time-out of two seconds).
constexpr int64_t kAnswerTicks = 36;

const std::string kSale =
    "\"C1\",\"4111111111111111\",\"3012%B4111111111111111^DOE/JOHN^3012101000000000777?;"
    "4111111111111111=30121010000000000888?\",\"75.00\"";

class TcpWaits : public test::IsoHostEngine {
  public:
    platform::Clock& EngineClock() override { return lineClock_; }

    void Host(const std::vector<std::string>& actions, const std::string& out, const std::string& close) {
        StartHost(peers::IsoHostOptions{"default", -1, "raw", out, actions}, close);
    }

    test::LineWaitClock lineClock_{1046858709};
};

struct AnsweringCase {
    const char* name;
    const char* out;    // the host's framing of its answer
    const char* close;  // when the host ends the connection
};

// Each host answers at once; only the first sends the EOT that ends the
// engine's wait for more answer, the next two close the connection instead,
// and the last does neither: its answer is whole and judged, and the line
// stays up until the terminal ends it.
const AnsweringCase kAnswering[] = {
    {"EotAfterTheAck", "stx-etx", ""},
    {"ClosesAfterTheAck", "stx-etx", "after-ack"},
    {"ClosesAfterTheAnswer", "stx-etx", "after-answer"},
    {"KeepsTheLineOpen", "stx-etx", "never"},
};

TEST_F(TcpWaits, AHostThatAnswersAndClosesApprovesAtOnce) {
    for (const AnsweringCase& c : kAnswering) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        std::filesystem::remove(dir.file("host.log"));
        // The start makes a new open batch for the case.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().extension() == ".000") std::filesystem::remove(e.path());
        Host({"approve"}, c.out, c.close);
        StartOrFail("");
        const int64_t before = lineClock_.Ticks();
        const std::string answer = Request(kSale);
        const int64_t took = lineClock_.Ticks() - before;
        EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
        EXPECT_EQ(Types(), (std::vector<std::string>{"0100"}));
        EXPECT_EQ(ApprovedLines(), 1u);
        // No pause, no wait for an EOT: the engine's clock hardly moved.
        EXPECT_LT(took, kMoreAnswerTicks) << took << " ticks";
        // The exchange is over: the engine closed its end of the line.
        EXPECT_FALSE(TcpSocketOpen());
        host_.reset();
    }
}

struct UnansweredCase {
    const char* name;
    std::vector<std::string> actions;
    const char* close;  // when the host ends the connection
};

// A host that never answers, and one that answers each request only when the
// engine speaks again, that is after the engine's time-out: the late answer
// comes in while the engine waits for the answer to its repeat and is not
// the answer to that. Each also as a host that sends no EOT and keeps the
// connection open.
const UnansweredCase kUnanswered[] = {
    {"Silent", {"silent"}, ""},
    {"AnswersOnlyAfterTheTimeOut", {"late", "silent"}, ""},
    {"SilentKeepingTheLineOpen", {"silent"}, "never"},
    {"AnswersOnlyAfterTheTimeOutKeepingTheLineOpen", {"late", "silent"}, "never"},
};

TEST_F(TcpWaits, AnUnansweredSaleWaitsEveryWholeTimeOutAndIsReversed) {
    for (const UnansweredCase& c : kUnanswered) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        std::filesystem::remove(dir.file("host.log"));
        // Each case on a directory of its own: no reversal a case before
        // left in the journal goes to this case's host.
        std::filesystem::remove(dir.file("NORVALEX.JNL"));
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().extension() == ".000") std::filesystem::remove(e.path());
        Host(c.actions, "", c.close);
        StartOrFail("");
        const int64_t before = lineClock_.Ticks();
        const std::string answer = Request(kSale);
        const int64_t took = lineClock_.Ticks() - before;
        EXPECT_EQ(LeftText(answer, 1), "N") << answer;
        const std::vector<std::string> types = Types();
        ASSERT_GE(types.size(), 2u);
        EXPECT_EQ(types[0], "0100");
        EXPECT_NE(std::find(types.begin(), types.end(), "0400"), types.end()) << ::testing::PrintToString(types);
        EXPECT_EQ(ApprovedLines(), 0u);
        // Every request the host took waited its whole answer time-out.
        EXPECT_GE(took, kAnswerTicks * static_cast<int64_t>(types.size())) << took << " ticks";
        host_.reset();
    }
}

}  // namespace
