// Clocks of the tests that run the engine against peers on real channels.
//
// A wait of the engine on a line (a socket, a serial port) is paced by the
// peer, not by the wall: while the engine waits for an answer its own time
// stands and the peer is given real time to answer; a wait that ends with
// nothing to read moves the engine's time by the whole wait. So a machine
// too busy to run the peer promptly never makes the engine miss an answer
// or count a time-out that never passed, and a silent peer still costs the
// engine its full time-out.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "peers/peer_time.h"
#include "platform/clock.h"
#include "platform/socket_wait.h"

namespace peers {

// The engine's time, for the peers to count their delays in (peer_time.h).
inline int64_t EngineClockMs() { return platform::GetClock().MonotonicMs(); }

// The real time a peer has to answer. After the engine wrote a message to a
// line, or the line brought something, the peer has kGraceMs of real time in all
// (however many waits the engine cuts it into) before its silence counts as
// silence; each wait after that only looks for its own short share, so a
// silence of minutes of the engine's time passes in seconds.
class PeerGrace {
  public:
    static constexpr int64_t kGraceMs = 3000;

    // Waits on fd for what is left of the grace, or for lookMs of real time
    // once it is spent; true when fd has something to read.
    bool Wait(int fd, int64_t lookMs) {
        using namespace std::chrono;
        const auto from = steady_clock::now();
        const bool readable = platform::PollReadable(fd, std::max(lookMs, left_.load()));
        if (readable) {
            left_ = kGraceMs;
        } else {
            const int64_t spent = duration_cast<milliseconds>(steady_clock::now() - from).count();
            left_ = std::max<int64_t>(0, left_.load() - spent);
        }
        return readable;
    }
    void Renew() { left_ = kGraceMs; }
    // What the engine wrote: a message starts a new grace; an ACK or EOT on
    // its own closes an exchange and is owed nothing, so the wait after it
    // (for a host's optional EOT or its closing) only looks.
    void Written(const char* data, size_t n) {
        if (n == 1 && (data[0] == '\x06' || data[0] == '\x04'))
            left_ = 0;
        else
            Renew();
    }

  private:
    std::atomic<int64_t> left_{kGraceMs};
};

// The engine's time runs `scale` times faster than the wall in its readings
// and its sleeps; its waits on a line are paced by the peer (see above),
// each looking for 1/scale of its time once the peer's grace is spent.
// Peers answer in real time, so their replies stay prompt while the
// engine's pauses shrink.
class FastClock : public platform::Clock, public platform::DescriptorWaits {
  public:
    explicit FastClock(int scale = 10) : scale_(scale), start_(std::chrono::steady_clock::now()) {
        PeerTimeSource() = &EngineClockMs;
    }
    int64_t MonotonicMs() override {
        std::lock_guard<std::mutex> g(mu_);
        const auto real = waiting_ > 0 ? standingSince_ : std::chrono::steady_clock::now();
        const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(real - start_).count() - stoodUs_;
        return us * scale_ / 1000 + skippedMs_ + 1000000;
    }
    int64_t WallSeconds() override { return 1700000000 + MonotonicMs() / 1000; }
    void SleepMs(int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / scale_));
    }
    bool WaitReadable(int fd, int64_t ms) override {
        {
            std::lock_guard<std::mutex> g(mu_);
            if (waiting_++ == 0) standingSince_ = std::chrono::steady_clock::now();
        }
        const bool readable = grace_.Wait(fd, ms > 0 ? ms / scale_ : 0);
        std::lock_guard<std::mutex> g(mu_);
        if (--waiting_ == 0)
            stoodUs_ += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                              standingSince_)
                            .count();
        if (!readable && ms > 0) skippedMs_ += ms;
        return readable;
    }
    void Written(int, const char* data, size_t n) override { grace_.Written(data, n); }

  private:
    int scale_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mu_;
    int waiting_ = 0;                                  // waits on a line now running
    std::chrono::steady_clock::time_point standingSince_;  // the engine's time stands from here
    int64_t stoodUs_ = 0;                              // real time the engine's time stood
    int64_t skippedMs_ = 0;                            // engine time of waits that ended empty
    PeerGrace grace_;
};

}  // namespace peers
