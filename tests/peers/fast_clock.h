// A clock that runs the engine's time faster than the wall: every engine
// millisecond passes in 1/scale of a real one, both in the clock's reading
// and in its sleeps. Peers on real channels answer in real time, so their
// replies stay prompt while the engine's tick waits shrink.
#pragma once
#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace peers {

class FastClock : public platform::Clock {
public:
    explicit FastClock(int scale = 10) : scale_(scale), start_(std::chrono::steady_clock::now()) {}
    int64_t MonotonicMs() override {
        auto real = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
        return real.count() * scale_ / 1000 + 1000000;
    }
    int64_t WallSeconds() override { return 1700000000 + MonotonicMs() / 1000; }
    void SleepMs(int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / scale_));
    }

private:
    int scale_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace peers
