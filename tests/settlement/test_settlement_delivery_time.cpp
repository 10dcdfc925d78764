// A settlement with a delivery time: "ST" carrying "DEL" yes and "TIM" HHMM
// holds the run until that time of day and only then talks to the host.
// The engine's clock starts at 01:00 on the batch's day; while the countdown
// shows its "Time" status the clock's sleeps pass at once, so half an hour
// of waiting costs no real time, and outside it the clock runs as the
// fixture's does, so the host exchange keeps its real time-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/engine_log.h"
#include "nvxdll32.h"
#include "settlement_fixture.h"

namespace {

using namespace settle_test;

class CountdownClock : public peers::FastClock {
  public:
    explicit CountdownClock(int64_t wall) : FastClock(10), wall_(wall) {}
    int64_t MonotonicMs() override { return FastClock::MonotonicMs() + skipped_.load(); }
    int64_t WallSeconds() override { return wall_ + (MonotonicMs() - 1000000) / 1000; }
    void SleepMs(int64_t ms) override {
        if (skipping_.load()) {
            skipped_ += ms > 0 ? ms : 0;
            return;
        }
        FastClock::SleepMs(ms);
    }
    std::atomic<bool> skipping_{false};

  private:
    int64_t wall_;
    std::atomic<int64_t> skipped_{0};
};

CountdownClock* gClock = nullptr;
std::vector<std::string>* gStatus = nullptr;
std::mutex gStatusLock;

// Status texts of the request; the countdown's own lets the clock skip.
int CollectStatus(const char* text) {
    const std::string t = text ? text : "";
    std::lock_guard<std::mutex> hold(gStatusLock);
    if (gStatus) gStatus->push_back(t);
    if (gClock) gClock->skipping_ = t.rfind("Time ", 0) == 0;
    return 0;
}

// The request through the exported entry with the status callback of the
// test as its notification target.
std::string RequestWithStatus(const std::string& line) {
    std::vector<char> request(line.begin(), line.end());
    request.push_back('\0');
    std::vector<char> answer(4096, '\0');
    EngineRequest r{};
    r.request = request.data();
    r.requestLength = static_cast<uint16_t>(line.size());
    r.answerBuffer = answer.data();
    r.answerCapacity = static_cast<uint16_t>(answer.size());
    r.notifyMode = 0;
    r.notifyTarget = reinterpret_cast<void*>(&CollectStatus);
    D32NXProcess(&r);
    return std::string(answer.data(), ::strnlen(answer.data(), answer.size()));
}

struct DelayCase {
    const char* name;
    const char* request;
    bool waits;
};

class DeliveryTime : public SettlementTest, public ::testing::WithParamInterface<DelayCase> {
  protected:
    // The settlement's form gets the delivery fields: "DEL" (yes or no)
    // and "TIM" (HHMM).
    void SetUp() override {
        SettlementTest::SetUp();
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        const std::string plain = "\"A:ST SETTLEMENT\"";
        ASSERT_NE(rec.find(plain), std::string::npos);
        rec.replace(rec.find(plain), plain.size(), "\"A:ST SETTLEMENT,DEL TIM\"");
        test::WriteFile(File("NORVALEX.REC"), rec);
        test::WriteFile(File("NORVALEX.SCR"),
                        test::ReadFile(File("NORVALEX.SCR")) +
                            "\"DEL\",\"Delivery\",\"1\",\"-1\",\"1\",\"0\"\r\n"
                            "\"TIM\",\"Delivery at\",\"1\",\"-4\",\"4\",\"0\"\r\n");
    }
    void TearDown() override {
        nvx::SetRequestNotification(0, nullptr);
        gClock = nullptr;
        gStatus = nullptr;
        SettlementTest::TearDown();
    }
    const int64_t oneAm = test::LocalSeconds(2003, 3, 5, 1, 0);
    CountdownClock clock{oneAm};
};

TEST_P(DeliveryTime, SettlementWaitsForTheDeliveryTimeOnlyWhenAsked) {
    const DelayCase& c = GetParam();
    gClock = &clock;
    platform::SetClock(&clock);
    for (int k = 0; k < 12; ++k) HostAnswers("APPROVED 7700" + std::to_string(10 + k));
    StartOrFail();
    std::vector<std::string> status;
    gStatus = &status;
    const std::string answer = RequestWithStatus(c.request);
    gStatus = nullptr;
    EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
    EXPECT_GT(host.Accepted(), 0);

    std::vector<std::string> countdown;
    for (const std::string& s : status)
        if (s.rfind("Time ", 0) == 0) countdown.push_back(s);
    const int64_t minutes = (clock.WallSeconds() - oneAm) / 60;
    if (c.waits) {
        // Thirty minutes left at 01:00; the wait ends within two minutes of
        // 01:30, when three were left at the last look.
        ASSERT_EQ(countdown.size(), 28u);
        EXPECT_EQ(countdown.front(), "Time 01:30 30");
        EXPECT_EQ(countdown.back(), "Time 01:30 3");
        EXPECT_GE(minutes, 28);
        EXPECT_LT(minutes, 31);
    } else {
        EXPECT_TRUE(countdown.empty()) << countdown.front();
        EXPECT_LT(minutes, 5);
    }
}

const DelayCase kDelayCases[] = {
    {"YesAndTime", R"("ST","Y","0130")", true},
    {"NoDelivery", R"("ST")", false},
    {"DelNo", R"("ST","N","0130")", false},
    {"TimeNoTimeOfDay", R"("ST","Y","2575")", false},
};

INSTANTIATE_TEST_SUITE_P(Settlement, DeliveryTime, ::testing::ValuesIn(kDelayCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
