/*
 * Waits until a descriptor can be read, by whichever clock is current. The system clock leads to a
 * real poll; a clock that is also a DescriptorWaits handles the wait itself and is told of writes;
 * any other sleeps its own time between two instant looks.
 */
#include "platform/socket_wait.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace platform {

bool PollReadable(int fd, int64_t ms) {
    using namespace std::chrono;
    if (ms < 0) ms = 0;
    if (fd < 0) {
        std::this_thread::sleep_for(milliseconds(ms));
        return false;
    }
    // Fixed once, so a poll cut short by a signal resumes with only the time left.
    const auto end = steady_clock::now() + milliseconds(ms);
    for (;;) {
        const int64_t left = duration_cast<milliseconds>(end - steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

bool WaitReadable(int fd, int64_t ms) {
    Clock& c = GetClock();
    if (&c == &SystemClock()) return PollReadable(fd, ms);
    if (auto* waits = dynamic_cast<DescriptorWaits*>(&c)) return waits->WaitReadable(fd, ms);
    if (PollReadable(fd, 0)) return true;
    c.SleepMs(ms);
    return PollReadable(fd, 0);
}

void NoteWritten(int fd, const char* data, size_t n) {
    if (auto* waits = dynamic_cast<DescriptorWaits*>(&GetClock())) waits->Written(fd, data, n);
}

}  // namespace platform
