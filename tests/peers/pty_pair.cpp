/*
 * Opens a raw pseudo-terminal pair and offers byte-level reads and writes for the peers. The
 * helpers work on a bare descriptor, and poll makes them wait where a non-blocking one would
 * return at once.
 */
#include "peers/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace peers {

PtyPair::PtyPair() {
    char name[128] = {};
    // Raw mode keeps the terminal layer from echoing or translating the control bytes of the
    // protocols.
    termios t{};
    cfmakeraw(&t);
    if (::openpty(&master_, &slave_, name, &t, nullptr) != 0) std::abort();
    slavePath_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair() {
    ::close(master_);
    ::close(slave_);
}

bool WriteAllFd(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A full line is retried for as long as it takes; there is no overall time limit.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

std::string ReadSome(int fd, int ms, size_t max) {
    std::string out;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return out;
    char buf[4096];
    ssize_t r = ::read(fd, buf, max < sizeof buf ? max : sizeof buf);
    if (r > 0) out.assign(buf, static_cast<size_t>(r));
    return out;
}

// Searches all the text so far, so `until` may arrive split over two reads. Each read gets only
// the time left, and bytes behind `until` are returned too.
std::string ReadUntil(int fd, const std::string& until, int ms) {
    using namespace std::chrono;
    auto end = steady_clock::now() + milliseconds(ms);
    std::string out;
    while (out.find(until) == std::string::npos) {
        auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
        if (left <= 0) break;
        out += ReadSome(fd, static_cast<int>(left));
    }
    return out;
}

}  // namespace peers
