// The PIN-pad library as a caller gets it: libnvxapi.so loaded by name in a
// process of its own, a session on a pseudo-terminal with the PIN-pad
// simulator on its far side. Median of 50 each, in milliseconds, beside the
// bare round trip of one byte over the same kind of line: the PIN request
// (key mode 0: command, reply, acknowledgements and the closing "72") and the
// time from a swipe written by the simulator to the library's callback.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "bench_table.h"
#include "nvxapi.h"
#include "peers/pinpad_sim.h"
#include "peers/pty_pair.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 50;
// A swipe that has not reached the callback by then never will.
constexpr auto kSwipeBound = std::chrono::seconds(5);
const char* const kAccount = "4761739001010119";
const char* const kTrack = ";4761739001010119=25121011234567890?";

struct SwipeSeen {
    std::mutex mu;
    std::condition_variable cv;
    int count = 0;
};

SwipeSeen& Seen() {
    static SwipeSeen s;
    return s;
}

void OnSwipe(int, const char*) {
    SwipeSeen& s = Seen();
    std::lock_guard<std::mutex> lock(s.mu);
    ++s.count;
    s.cv.notify_all();
}

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Library {
    decltype(&nvxSerDevBeginSession) begin = nullptr;
    decltype(&nvxSerDevEndSession) end = nullptr;
    decltype(&nvxSerDevCallbackIs) callback = nullptr;
    decltype(&nvxSerDevActivateCardSwipe) activate = nullptr;
    decltype(&nvxSerDevGetPin) getPin = nullptr;

    bool Load() {
        void* h = ::dlopen(NVXAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!h) return false;
        begin = reinterpret_cast<decltype(begin)>(::dlsym(h, "nvxSerDevBeginSession"));
        end = reinterpret_cast<decltype(end)>(::dlsym(h, "nvxSerDevEndSession"));
        callback = reinterpret_cast<decltype(callback)>(::dlsym(h, "nvxSerDevCallbackIs"));
        activate = reinterpret_cast<decltype(activate)>(::dlsym(h, "nvxSerDevActivateCardSwipe"));
        getPin = reinterpret_cast<decltype(getPin)>(::dlsym(h, "nvxSerDevGetPin"));
        return begin && end && callback && activate && getPin;
    }
};

// Medians of the PIN request, the swipe to callback and the bare line, and
// how many PIN requests failed and swipes never arrived; empty when the
// session could not begin.
std::vector<double> PadFigures() {
    Library lib;
    if (!lib.Load()) return {};
    peers::PtyPair line;
    ::setenv("NVX_COM9", line.slavePath().c_str(), 1);
    ::setenv("NVX_PINPAD_LOG", "/dev/null", 1);
    peers::PinPadSim pad(line.master());
    const int session = lib.begin("COM9", 1, 1);
    if (session <= 0) return {};
    lib.callback(session, &OnSwipe);
    lib.activate(session);

    std::vector<double> pin, swipe, echo;
    double failedPins = 0, lostSwipes = 0;
    SwipeSeen& seen = Seen();
    for (int i = 0; i < kRuns; ++i) {
        char out[40];
        const auto t0 = Clock::now();
        const int r = lib.getPin(session, kAccount, "12.34", "", 0, out);
        pin.push_back(Ms(t0, Clock::now()));
        if (r != NVXAPI_OK) ++failedPins;

        std::unique_lock<std::mutex> lock(seen.mu);
        const int before = seen.count;
        const auto t1 = Clock::now();
        pad.Swipe(kTrack);
        if (seen.cv.wait_for(lock, kSwipeBound, [&] { return seen.count > before; }))
            swipe.push_back(Ms(t1, Clock::now()));
        else
            ++lostSwipes;
    }
    lib.end(session);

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
    return {Median(pin), Median(swipe), Median(echo), failedPins, lostSwipes};
}

}  // namespace

void PinPadSection(Table& table) {
    table.Section("PIN-pad library over a pseudo-terminal (milliseconds, median of 50)");
    const std::vector<double> f = InChild(PadFigures);
    if (f.size() < 5) {
        table.Note("no PIN-pad session could begin on a pseudo-terminal");
        return;
    }
    table.Add({"PIN request round trip", f[0], f[2], "one byte over the line"});
    table.Add({"swipe to callback", f[1], f[2], "one byte over the line"});
    if (f[3] > 0 || f[4] > 0)
        table.Note(std::to_string(static_cast<int>(f[3])) + " PIN requests failed, " +
                   std::to_string(static_cast<int>(f[4])) + " swipes never reached the callback");
}

}  // namespace bench
