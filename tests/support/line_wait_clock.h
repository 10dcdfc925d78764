// The engine's time as a test sets it, with waits on a line that are real
// waits for the peer: the engine's time moves only when it sleeps or when a
// wait on its line ends with nothing to read, and then by the whole wait. A
// peer that answers costs the engine no time at all, and a time-out is
// counted in full however quickly the machine runs through it. The peer has
// the real time of peers::PeerGrace to answer; once that is spent in
// silence, each wait looks for kPeerMs of real time. The peers count their
// delays on this clock.
#pragma once
#include "peers/fast_clock.h"
#include "platform/clock.h"
#include "platform/socket_wait.h"

namespace test {

class LineWaitClock : public platform::ManualClock, public platform::DescriptorWaits {
  public:
    explicit LineWaitClock(int64_t wallSeconds = 0) : platform::ManualClock(wallSeconds) {
        peers::PeerTimeSource() = &peers::EngineClockMs;
    }
    static constexpr int64_t kPeerMs = 100;

    bool WaitReadable(int fd, int64_t ms) override {
        if (grace_.Wait(fd, kPeerMs)) return true;
        Advance(ms);
        return false;
    }
    void Written(int, const char* data, size_t n) override { grace_.Written(data, n); }
    // The engine's milliseconds as ticks of 1/18.2 second.
    int64_t Ticks() { return platform::MsToTicks(MonotonicMs()); }

  private:
    peers::PeerGrace grace_;
};

}  // namespace test
