// Waits for something a peer does on its own thread, or a program does in a
// process of its own: true as soon as the condition holds, false when two
// minutes of real time pass first. The bound only ends a wait for what never
// comes: a program that starts and settles, built with sanitizers on a loaded
// machine, may well take longer than a few seconds to get there.
#pragma once
#include <chrono>
#include <thread>

namespace test {

template <typename F>
bool Eventually(F condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

}  // namespace test
