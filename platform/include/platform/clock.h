// Time as the engine sees it: a monotonic millisecond clock for ticks and
// time-outs, the local wall clock for dates, and sleeping. Tests install a
// ManualClock so that "now" and "today" are theirs to set.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary fixed start; never goes backwards.
    virtual int64_t MonotonicMs() = 0;
    // Seconds since the epoch of the wall clock.
    virtual int64_t WallSeconds() = 0;
    virtual void SleepMs(int64_t ms) = 0;
};

Clock& GetClock();
// Installs a clock for the whole process; nullptr puts the system clock back.
// It waits for the calls made through UseClock to end, so that a clock taken
// out can be destroyed at once.
void SetClock(Clock* clock);

// Runs use with the clock in place, which stays in place until use returns.
// A thread that lives beside the one that installs and removes clocks (a
// library's poll thread) asks the clock only this way: a test's clock it
// holds cannot be taken out and destroyed under it.
void UseClock(const std::function<void(Clock&)>& use);

// A clock that moves only when told to, or when someone sleeps on it.
class ManualClock : public Clock {
public:
    explicit ManualClock(int64_t wallSeconds = 0) : wall_(wallSeconds) {}
    int64_t MonotonicMs() override { return ms_.load(); }
    int64_t WallSeconds() override { return wall_.load() + ms_.load() / 1000; }
    void SleepMs(int64_t ms) override { Advance(ms > 0 ? ms : 0); }
    void Advance(int64_t ms) { ms_ += ms; }
    void SetWall(int64_t wallSeconds) { wall_ = wallSeconds - ms_.load() / 1000; }

private:
    std::atomic<int64_t> ms_{0};
    std::atomic<int64_t> wall_;
};

// Milliseconds of the current clock since the process first asked.
int64_t ElapsedMs();
// Ticks of 1/18.2 second since the process first asked: ms * 182 / 10000,
// computed in 64 bits so that it never overflows in the life of a process.
int64_t Ticks();
int64_t MsToTicks(int64_t ms);
int64_t TicksToMs(int64_t ticks);

// Local broken-down time of the current clock.
std::tm LocalTime();

// Sleeps in slices of at most 10 ms so that a cancel flag is seen promptly;
// returns false when the flag ended the sleep early.
bool SleepSliced(int64_t ms, const std::atomic<bool>* cancel = nullptr);

}  // namespace platform
