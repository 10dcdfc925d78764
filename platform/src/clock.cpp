#include "platform/clock.h"
#include "platform/socket_wait.h"

#include <mutex>
#include <shared_mutex>
#include <thread>

namespace platform {

namespace {

class WallClock : public Clock {
public:
    int64_t MonotonicMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    int64_t WallSeconds() override {
        using namespace std::chrono;
        return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    }
    void SleepMs(int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

WallClock systemClock;
std::atomic<Clock*> current{&systemClock};
// Held shared by UseClock's calls, alone by SetClock. A thread that asks
// the clock in a tight loop steps aside while a change waits, or it could
// keep the lock from the change for ever.
std::shared_mutex inUse;
std::atomic<int32_t> changesWaiting{0};

std::atomic<int64_t> originMs{-1};
std::atomic<Clock*> originClock{nullptr};

}  // namespace

Clock& GetClock() { return *current.load(); }
Clock& SystemClock() { return systemClock; }

void UseClock(const std::function<void(Clock&)>& use) {
    while (changesWaiting.load() > 0) std::this_thread::yield();
    std::shared_lock<std::shared_mutex> shared(inUse);
    use(*current.load());
}

void SetClock(Clock* clock) {
    ++changesWaiting;
    std::unique_lock<std::shared_mutex> alone(inUse);
    --changesWaiting;
    current.store(clock ? clock : &systemClock);
    originClock.store(nullptr);
    originMs.store(-1);
}

int64_t ElapsedMs() {
    Clock& c = GetClock();
    int64_t now = c.MonotonicMs();
    if (originClock.load() != &c || originMs.load() < 0) {
        originClock.store(&c);
        // A manual clock counts from its own zero, so tests see exact values.
        originMs.store(&c == &systemClock ? now : 0);
    }
    int64_t elapsed = now - originMs.load();
    return elapsed < 0 ? 0 : elapsed;
}

int64_t MsToTicks(int64_t ms) { return ms * 182 / 10000; }
int64_t TicksToMs(int64_t ticks) { return ticks * 10000 / 182; }
int64_t Ticks() { return MsToTicks(ElapsedMs()); }

std::tm LocalTime() {
    time_t t = static_cast<time_t>(GetClock().WallSeconds());
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

bool SleepSliced(int64_t ms, const std::atomic<bool>* cancel) {
    Clock& c = GetClock();
    while (ms > 0) {
        if (cancel && cancel->load()) return false;
        int64_t slice = ms < 10 ? ms : 10;
        c.SleepMs(slice);
        ms -= slice;
    }
    return !(cancel && cancel->load());
}

}  // namespace platform
