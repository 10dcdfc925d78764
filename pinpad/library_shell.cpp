// The library's shell: started when the library is loaded, it runs the
// swipe poll every 500 ms on a thread of its own until the library is
// unloaded, when the thread is told to stop and joined.
#include <atomic>
#include <thread>

#include "nvxapi.h"
#include "platform/clock.h"
#include "session.h"

namespace nvxapi {

namespace {

constexpr int64_t kPollIntervalMs = 500;

class CPinPadApp {
public:
    CPinPadApp() { InitInstance(); }
    ~CPinPadApp() {
        stop_ = true;
        if (poller_.joinable()) poller_.join();
    }
    CPinPadApp(const CPinPadApp&) = delete;
    CPinPadApp& operator=(const CPinPadApp&) = delete;

private:
    bool InitInstance() {
        if (startups_++ != 0) return true;
        PrepareSessions();
        poller_ = std::thread([this] { Poll(); });
        return LoadThunk();
    }

    // There is no 16-bit device library on this platform: every port
    // operation runs on the terminal driver, so there is nothing to load.
    static bool LoadThunk() { return true; }

    // Sleeps on the platform clock in short slices, so that a stop is seen
    // at once and a test's faster clock shortens the interval.
    void Poll() {
        while (!stop_) {
            // The clock is asked anew at every slice, and only while it is in
            // place: a test may change it and destroy the one it took out,
            // and an interval counted on another clock starts over. The
            // clock last seen is only compared, never called.
            const platform::Clock* seen = nullptr;
            int64_t end = 0;
            bool due = false;
            while (!stop_ && !due) {
                platform::UseClock([&](platform::Clock& clock) {
                    if (&clock != seen) {
                        seen = &clock;
                        end = clock.MonotonicMs() + kPollIntervalMs;
                    }
                    const int64_t left = end - clock.MonotonicMs();
                    if (left <= 0) {
                        due = true;
                        return;
                    }
                    clock.SleepMs(left < 10 ? left : 10);
                });
            }
            if (!stop_) PollTimerProc();
        }
    }

    int startups_ = 0;
    std::atomic<bool> stop_{false};
    std::thread poller_;

  public:
    bool Polling() const { return poller_.joinable() && !stop_; }
};

CPinPadApp theApp;

}  // namespace

bool SwipePollRunning() { return theApp.Polling(); }

}  // namespace nvxapi

extern "C" NVXAPI_EXPORT int D32Callback(void*, unsigned long) { return 0; }
