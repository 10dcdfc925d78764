// PIN-pad figures over a pseudo-terminal, median of 50 each, printed beside
// the bare round trip of one byte over the same kind of line: the PIN
// request (begin excluded: key mode 0, reply, ACK and the closing "72") and
// the time from a swipe written by the simulator to the library's callback.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "nvxapi.h"
#include "peers/pinpad_sim.h"
#include "peers/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 50;

std::mutex mu;
std::condition_variable cv;
bool swiped = false;

void OnSwipe(int, const char*) {
    std::lock_guard<std::mutex> lock(mu);
    swiped = true;
    cv.notify_all();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main() {
    peers::PtyPair line;
    ::setenv("NVX_COM9", line.slavePath().c_str(), 1);
    ::setenv("NVX_PINPAD_LOG", "/dev/null", 1);
    peers::PinPadSim pad(line.master());
    const int session = nvxSerDevBeginSession("COM9", 1, 1);
    if (session <= 0) {
        std::fprintf(stderr, "begin failed: %d\n", session);
        return 1;
    }
    nvxSerDevCallbackIs(session, &OnSwipe);
    nvxSerDevActivateCardSwipe(session);

    std::vector<double> pin, swipe, echo;
    for (int i = 0; i < kRuns; ++i) {
        char out[40];
        const auto t0 = Clock::now();
        const int r = nvxSerDevGetPin(session, "4761739001010119", "12.34", "", 0, out);
        pin.push_back(Ms(t0, Clock::now()));
        if (r != 1) std::fprintf(stderr, "PIN request %d: %d\n", i, r);

        std::unique_lock<std::mutex> lock(mu);
        swiped = false;
        const auto t1 = Clock::now();
        pad.Swipe(";4761739001010119=25121011234567890?");
        cv.wait_for(lock, std::chrono::seconds(5), [] { return swiped; });
        swipe.push_back(Ms(t1, Clock::now()));
    }
    nvxSerDevEndSession(session);

    // The line itself: one byte written on one side and read on the other.
    peers::PtyPair bare;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = Clock::now();
        peers::WriteAllFd(bare.master(), "x");
        char c;
        while (::read(bare.slave(), &c, 1) != 1) {
        }
        echo.push_back(Ms(t0, Clock::now()));
    }
    std::printf("%-32s %12s %12s\n", "pin pad over a pty (median of 50)", "library ms", "line ms");
    std::printf("%-32s %12.1f %12.3f\n", "PIN request round trip", Median(pin), Median(echo));
    std::printf("%-32s %12.1f %12.3f\n", "swipe to callback", Median(swipe), Median(echo));
    return 0;
}
