// Waits for something a peer does on its own thread: true as soon as the
// condition holds, false when a generous bound (five seconds) passes first.
#pragma once
#include <chrono>
#include <thread>

namespace test {

template <typename F>
bool Eventually(F condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

}  // namespace test
