// The time a peer counts its delays in (an answer sent "late", after the
// terminal stopped waiting). A peer on its own counts the wall's time; in a
// test whose engine runs on a clock of the test's (tests/peers/fast_clock.h)
// the peers count that clock, so an answer after the terminal's time-out
// comes after it however fast or slowly a busy machine runs the terminal.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

namespace peers {

using TimeSource = int64_t (*)();

inline int64_t WallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

inline std::atomic<TimeSource>& PeerTimeSource() {
    static std::atomic<TimeSource> source{&WallMs};
    return source;
}

// Milliseconds of the peers' time since an arbitrary start.
inline int64_t PeerNowMs() { return PeerTimeSource().load()(); }

}  // namespace peers
