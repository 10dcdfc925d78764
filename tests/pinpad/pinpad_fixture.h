// A PIN-pad session on a pseudo-terminal with the simulator on its far
// side, the library's waits on the wall's clock, and the swipe callback
// collecting what it is given.
#pragma once
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "nvxapi.h"
#include "peers/pinpad_sim.h"
#include "peers/pty_pair.h"
#include "platform/clock.h"

namespace test {

struct Swipes {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::pair<int, std::string>> got;

    static Swipes& Get() {
        static Swipes s;
        return s;
    }
    static void Callback(int session, const char* text) {
        Swipes& s = Get();
        std::lock_guard<std::mutex> lock(s.mu);
        s.got.emplace_back(session, text);
        s.cv.notify_all();
    }
    // The next swipe, or nothing within ms of real time.
    bool Next(std::pair<int, std::string>& out, int ms) {
        std::unique_lock<std::mutex> lock(mu);
        if (!cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !got.empty(); }))
            return false;
        out = got.front();
        got.pop_front();
        return true;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mu);
        got.clear();
    }
};

class PinPadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("NVX_COM7", pty_.slavePath().c_str(), 1);
        ::setenv("NVX_PINPAD_LOG", "pinpad-test.log", 1);
        // The library's waits for the simulator (half a second for an ACK)
        // run on the wall's clock: the simulator is a thread of its own, and
        // a clock faster than the wall gave it less than its due on a busy
        // machine.
        platform::SetClock(nullptr);
        Swipes::Get().Clear();
    }
    void TearDown() override {
        if (session_ > 0) nvxSerDevEndSession(session_);
        platform::SetClock(nullptr);
    }
    int Begin(int type = 1, int option = 1) {
        session_ = nvxSerDevBeginSession("COM7", type, option);
        return session_;
    }

    peers::PtyPair pty_;
    peers::PinPadSim pad_{pty_.master()};
    int session_ = 0;
};

}  // namespace test
