// The outside communications program of the file exchange, from the peers:
// started for one request, it takes the engine's request file and answers in
// the answer file as its mode says. The engine's first sleep in the exchange
// waits for the program to finish, so that its answer is there before the
// engine looks, and the exchange's time limits pass without real waiting.
#pragma once
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/clock.h"

extern char** environ;

namespace test {

class PeerClock : public platform::ManualClock {
  public:
    using platform::ManualClock::ManualClock;
    void Await(pid_t pid) { pid_ = pid; }
    void SleepMs(int64_t ms) override {
        Reap();
        platform::ManualClock::SleepMs(ms);
    }
    void Reap() {
        if (pid_ <= 0) return;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

  private:
    pid_t pid_ = 0;
};

// Starts the program for one request; copy (when given) receives the
// request as the program read it.
inline void StartFileHostPeer(PeerClock& clock, const std::string& mode, const std::string& request,
                              const std::string& answer, const std::string& copy = std::string()) {
    std::vector<std::string> args{NVX_PEER_FILE_HOST, mode, request, answer};
    if (!copy.empty()) args.push_back(copy);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    clock.Await(pid);
}

}  // namespace test
