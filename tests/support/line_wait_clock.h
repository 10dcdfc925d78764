// The engine's time as a test sets it, with waits on a socket that are real
// waits for the peer: the engine's time moves only when it sleeps or when a
// wait on its line ends with nothing to read, and then by the whole wait. A
// peer that answers costs the engine no time at all, and a time-out is
// counted in full however quickly the machine runs through it. A peer is
// given kPeerMs of real time to answer within each wait.
#pragma once
#include "platform/clock.h"
#include "platform/socket_wait.h"

namespace test {

class LineWaitClock : public platform::ManualClock, public platform::DescriptorWaits {
  public:
    using platform::ManualClock::ManualClock;
    static constexpr int64_t kPeerMs = 100;

    bool WaitReadable(int fd, int64_t ms) override {
        if (platform::PollReadable(fd, kPeerMs)) return true;
        Advance(ms);
        return false;
    }
    // The engine's milliseconds as ticks of 1/18.2 second.
    int64_t Ticks() { return platform::MsToTicks(MonotonicMs()); }
};

}  // namespace test
