/*
 * Gives tests a joined pair of terminals and a peer that answers on one of them. SocatPty forks
 * socat and reads its error output until the transfer loop is announced, then takes the two paths
 * from the report. LinePeer opens a path through OpenRawDevice and, between Start and Stop, passes
 * each chunk it reads to the host function and writes the answer back.
 */
#include "peers/socat_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "peers/pty_pair.h"

namespace peers {

std::vector<std::string> PtyPathsFromReport(const std::string& report) {
    std::vector<std::string> paths;
    const std::string key = "PTY is ";
    for (size_t at = report.find(key); at != std::string::npos; at = report.find(key, at + 1)) {
        size_t start = at + key.size();
        size_t end = report.find_first_of("\r\n \t", start);
        std::string path = report.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!path.empty()) paths.push_back(path);
    }
    return paths;
}

SocatPty::SocatPty() {
    int err[2];
    // Close-on-exec keeps both pipe ends out of socat, except for the copy dup2 makes as its error
    // output.
    if (::pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(err[1], 2);
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::execlp("socat", "socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);
    // With the parent's write end closed, socat's exit shows up as a hangup on this end.
    errFd_ = err[0];
    if (pid_ < 0) return;
    // Both paths are announced before the transfer loop starts; the ends are
    // joined only once socat says so.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (report_.find("starting data transfer loop") == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        std::string got = ReadSome(errFd_, static_cast<int>(left));
        if (got.empty()) {
            // An empty read can mean quiet or ended; only the hangup tells them apart, so a
            // missing socat does not cost the full five seconds.
            pollfd p{errFd_, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) break;  // socat ended
            continue;
        }
        report_ += got;
    }
    auto paths = PtyPathsFromReport(report_);
    if (paths.size() == 2 && report_.find("starting data transfer loop") != std::string::npos) {
        first_ = paths[0];
        second_ = paths[1];
    }
}

SocatPty::~SocatPty() {
    // A failed fork leaves -1 here, and kill with -1 would signal every process it may.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (errFd_ >= 0) ::close(errFd_);
}

int OpenRawDevice(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

LinePeer::LinePeer(const std::string& devicePath, Host host, bool evenParity)
    : fd_(OpenRawDevice(devicePath)), host_(std::move(host)), evenParity_(evenParity) {}

LinePeer::~LinePeer() {
    // The thread must be gone before its descriptor is closed.
    Stop();
    if (fd_ >= 0) ::close(fd_);
}

void LinePeer::Start() {
    stop_ = false;
    thread_ = std::thread([this] {
        while (!stop_) {
            std::string in = ReadSome(fd_, 5);
            if (in.empty()) continue;
            if (evenParity_)
                for (char& c : in) c = static_cast<char>(c & 0x7F);
            std::string out = host_ ? host_(in) : std::string();
            if (evenParity_)
                for (char& c : out) {
                    unsigned v = static_cast<unsigned char>(c) & 0x7F;
                    // C (0x43) has three bits set and goes out as 0xC3; A (0x41) has two and stays
                    // as it is.
                    if (__builtin_popcount(v) & 1) v |= 0x80;
                    c = static_cast<char>(v);
                }
            if (!out.empty()) WriteAllFd(fd_, out);
        }
    });
}

void LinePeer::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace peers
