/*
 * Opens and drives serial lines through termios and ioctl calls. A port name becomes a device
 * path, OpenExclusive claims that device and sets it raw and non-blocking, and baud and parity
 * travel as a text that SettingsFromText turns back into termios flags, ready for ApplyLine. A
 * read on such a descriptor returns at once, while writing and draining wait a bounded time. No
 * state is kept here between calls: the caller holds the descriptor and passes it in.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace platform::serial {

std::string ComDevicePath(int n) {
    std::string var = "NVX_COM" + std::to_string(n);
    const char* env = std::getenv(var.c_str());
    if (env && *env) return env;
    return "/dev/ttyS" + std::to_string(n > 0 ? n - 1 : 0);
}

// COM in either case with one to three digits is a port number: "com3" gives n = 3, so /dev/ttyS2
// unless NVX_COM3 names another device. Other names stand as they are when they hold a slash, and
// go under /dev/ when not.
std::string DevicePathFor(const std::string& name) {
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (name.size() > 3 && name.size() <= 6 && up(name[0]) == 'C' && up(name[1]) == 'O' && up(name[2]) == 'M') {
        bool digits = true;
        int n = 0;
        for (size_t i = 3; i < name.size(); ++i) {
            digits = digits && name[i] >= '0' && name[i] <= '9';
            n = n * 10 + (name[i] - '0');
        }
        if (digits) return ComDevicePath(n);
    }
    if (name.find('/') != std::string::npos) return name;
    return "/dev/" + name;
}

std::string SettingsText(int baud, char parity) {
    char buf[96];
    // Parity N goes with 8 data bits, any other with 7: 9600 and E give "baud=9600 parity=E data=7
    // stop=1".
    std::snprintf(buf, sizeof buf, "baud=%d parity=%c data=%d stop=1", baud, parity,
                  (parity == 'N' || parity == 'n') ? 8 : 7);
    return buf;
}

speed_t BaudToSpeed(int baud) {
    switch (baud) {
        case 110: return B110;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return B0;
    }
}

bool SettingsFromText(const std::string& text, termios& t) {
    int baud = 0, data = 0, stop = 0;
    char parity = 0;
    if (std::sscanf(text.c_str(), "baud=%d parity=%c data=%d stop=%d", &baud, &parity, &data, &stop) != 4)
        return false;
    speed_t speed = BaudToSpeed(baud);
    if (speed == B0 || (data != 7 && data != 8) || stop != 1) return false;
    // Built in a copy, so t is still untouched when the parity letter is refused below.
    tcflag_t cflag = t.c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    cflag |= (data == 8 ? CS8 : CS7);
    switch (parity) {
        case 'N': case 'n': break;
        case 'E': case 'e': cflag |= PARENB; break;
        case 'O': case 'o': cflag |= PARENB | PARODD; break;
        // With CMSPAR the parity bit is constant: one with PARODD, zero without it.
        case 'M': case 'm': cflag |= PARENB | CMSPAR | PARODD; break;
        case 'S': case 's': cflag |= PARENB | CMSPAR; break;
        default: return false;
    }
    t.c_cflag = cflag;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return true;
}

bool ApplyLine(int fd, termios t, bool* fellBack) {
    if (fellBack) *fellBack = false;
    if (::tcsetattr(fd, TCSANOW, &t) == 0) return true;
    // Only a driver that rejects 7 bits or parity with EINVAL gets a second try, at 8 bits without
    // parity. t is a copy, so the caller learns of the change through fellBack alone.
    const bool format = (t.c_cflag & PARENB) || (t.c_cflag & CSIZE) != CS8;
    if (errno != EINVAL || !format) return false;
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR)) | CS8;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
    if (fellBack) *fellBack = true;
    return true;
}

void MakeRaw(termios& t) {
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD | HUPCL;
    // Both at zero make a read return at once with whatever has arrived, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

int OpenExclusive(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    // flock turns away programs that lock the device too; TIOCEXCL makes later opens fail for
    // those that do not, root excepted.
    if (::tcgetattr(fd, &t) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        int e = errno;
        ::close(fd);
        errno = (e == EWOULDBLOCK ? EBUSY : e);
        return -1;
    }
    MakeRaw(t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

void CloseDevice(int fd) {
    if (fd < 0) return;
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

bool ReadWaiting(int fd, char* buffer, int count, unsigned* got) {
    *got = 0;
    if (count <= 0) return true;
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    ssize_t r = ::read(fd, buffer, static_cast<size_t>(count));
    // Nothing waiting counts as success with *got left at 0.
    if (r < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    *got = static_cast<unsigned>(r);
    return true;
}

bool WriteAll(int fd, const char* buffer, int count, unsigned* written) {
    *written = 0;
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    // Counts over the whole call, and progress does not reset it: 20 waits of up to 100 ms, about
    // two seconds in all. On failure *written still tells how much went out.
    int waits = 0;
    while (static_cast<int>(*written) < count) {
        ssize_t w = ::write(fd, buffer + *written, static_cast<size_t>(count) - *written);
        if (w > 0) {
            *written += static_cast<unsigned>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        // The kernel's own wait bounds this, whatever clock the caller runs.
        if (++waits > 20) {
            errno = EAGAIN;
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    return true;
}

bool RaiseLines(int fd, int bits) { return ::ioctl(fd, TIOCMBIS, &bits) == 0; }
bool DropLines(int fd, int bits) { return ::ioctl(fd, TIOCMBIC, &bits) == 0; }
bool ReadLines(int fd, int* bits) { return ::ioctl(fd, TIOCMGET, bits) == 0; }

bool FlushReceived(int fd) { return fd >= 0 && ::tcflush(fd, TCIFLUSH) == 0; }

namespace {

// True once the driver holds nothing more to send. A driver that cannot
// tell (a pseudo-terminal hands each byte to its other side as it is
// written) holds nothing.
bool OutputDrained(int fd) {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) return false;
#ifdef TIOCSERGETLSR
    unsigned int lsr = 0;
    // The queue can be empty while the last byte is still being shifted out; TIOCSER_TEMT is set
    // once that has gone too.
    if (::ioctl(fd, TIOCSERGETLSR, &lsr) == 0 && (lsr & TIOCSER_TEMT) == 0) return false;
#endif
    return true;
}

}  // namespace

bool DrainOutput(int fd, int limitMs) {
    if (fd < 0) return true;
    // The device's own progress decides, in real time: no clock of the
    // caller's can make a line send faster. tcdrain itself could wait for
    // ever on a line held by flow control, so the queue is watched instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!OutputDrained(fd)) {
        // Past the limit the unsent bytes are discarded, so they cannot go out later.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::tcflush(fd, TCOFLUSH);
            return false;
        }
        ::poll(nullptr, 0, 2);
    }
    return true;
}

}  // namespace platform::serial
