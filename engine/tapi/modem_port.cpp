/*
 * Talks to a Hayes modem over a serial line with non-blocking reads and writes, steady-clock
 * deadlines and waits of at most 20 ms, so that a cancel flag is noticed quickly. A caller parses
 * the configuration text, turns the device name into a path and opens it; the descriptor then goes
 * to ModemCommand, which writes through WriteModem and collects the answer through ReadModemLine.
 * No state is kept between calls: the descriptor belongs to the caller, who ends with
 * CloseModemDevice.
 */
#include "modem_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace nvxtapi {
namespace {

using Clock = std::chrono::steady_clock;

// Negative once the end has passed. The cast cuts fractions, so less than a full millisecond left
// already reads as 0 and ends a wait.
int64_t MsLeft(Clock::time_point end) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
}

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A number in [lo, hi], or the fallback.
int Bounded(const std::string& text, int lo, int hi, int fallback) {
    // Nine digits at most, so that v, up to 999999999, cannot overflow an int.
    if (text.empty() || text.size() > 9) return fallback;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fallback;
        v = v * 10 + (c - '0');
    }
    return (v < lo || v > hi) ? fallback : v;
}

speed_t SpeedOf(int baud) {
    switch (baud) {
        case 300:
            return B300;
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        // Bounded lets through rates that have no case here: 14400 ends up at 9600.
        default:
            return B9600;
    }
}

// Matches by prefix, so that CONNECT 9600 counts as CONNECT. The line must already be trimmed and
// in upper case, as ModemCommand makes it.
bool IsFinalResult(const std::string& line) {
    static const char* const finals[] = {"OK",         "ERROR",       "CONNECT",      "BUSY",
                                         "NO CARRIER", "NO DIALTONE", "NO DIAL TONE", "NO ANSWER"};
    for (const char* f : finals)
        if (line.compare(0, std::strlen(f), f) == 0) return true;
    return false;
}

}  // namespace

ModemSettings ParseDeviceConfig(const std::string& text) {
    ModemSettings m;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        // A zero byte ends the text (a configuration written by a C program).
        if (size_t z = line.find('\0'); z != std::string::npos) {
            line = Trim(line.substr(0, z));
            pos = text.size();
        }
        if (line.empty()) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            m.device = line;
            continue;
        }
        std::string key = Upper(Trim(line.substr(0, eq)));
        std::string value = Trim(line.substr(eq + 1));
        // A refused number falls back to the value held so far: baud=2400 followed by baud=abc
        // leaves 2400.
        if (key == "DEVICE")
            m.device = value;
        else if (key == "BAUD")
            m.baud = Bounded(value, 300, 115200, m.baud);
        else if (key == "INIT" && value.size() < 60 && Upper(value).compare(0, 2, "AT") == 0)
            m.init = value;
        else if (key == "COMMAND_MS")
            m.commandMs = Bounded(value, 1, 600000, m.commandMs);
        else if (key == "ANSWER_MS")
            m.answerMs = Bounded(value, 1, 600000, m.answerMs);
        else if (key == "GUARD_MS")
            m.guardMs = Bounded(value, 0, 10000, m.guardMs);
    }
    return m;
}

std::string DevicePathOf(const std::string& name) {
    std::string up = Upper(name);
    // COM and one to three digits, in either case of letters; COM1234 or COMX falls through to the
    // plain device names.
    if (up.size() > 3 && up.size() <= 6 && up.compare(0, 3, "COM") == 0 &&
        up.find_first_not_of("0123456789", 3) == std::string::npos) {
        // COM3 looks up NVX_COM3 and otherwise gives /dev/ttyS2; COM0 shares /dev/ttyS0 with COM1.
        int n = std::atoi(up.c_str() + 3);
        std::string var = "NVX_COM" + std::to_string(n);
        const char* env = std::getenv(var.c_str());
        if (env && *env) return env;
        return "/dev/ttyS" + std::to_string(n > 0 ? n - 1 : 0);
    }
    if (name.find('/') != std::string::npos) return name;
    return "/dev/" + name;
}

int OpenModemDevice(const std::string& path, int baud) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the line from
    // becoming the controlling terminal of the process.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    if (::tcgetattr(fd, &t) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may overwrite errno, so the reason is kept first. A lock held elsewhere is
        // reported as EBUSY.
        int e = errno;
        ::close(fd);
        errno = (e == EWOULDBLOCK ? EBUSY : e);
        return -1;
    }
    cfmakeraw(&t);
    // CLOCAL ignores the carrier line, which is down until a call connects; HUPCL drops DTR at the
    // last close.
    t.c_cflag |= CLOCAL | CREAD | HUPCL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, SpeedOf(baud));
    cfsetospeed(&t, SpeedOf(baud));
    ::tcsetattr(fd, TCSANOW, &t);
    int dtr = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &dtr);  // a pseudo-terminal has no lines: ignored
    return fd;
}

void CloseModemDevice(int fd) {
    if (fd < 0) return;
    // HUPCL waits for the last descriptor to close; clearing DTR here takes effect even while a
    // duplicate is open.
    int dtr = TIOCM_DTR;
    ::ioctl(fd, TIOCMBIC, &dtr);
    ::close(fd);
}

bool SleepUnlessCancelled(int ms, const std::atomic<bool>* cancel) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!Cancelled(cancel)) {
        int64_t left = MsLeft(end);
        if (left <= 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(left < 20 ? left : 20));
    }
    return false;
}

bool WriteModem(int fd, const std::string& text, int limitMs, const std::atomic<bool>* cancel) {
    auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    size_t done = 0;
    while (done < text.size()) {
        if (Cancelled(cancel)) return false;
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        // A full output buffer or a signal is no failure: the loop polls and tries again with the
        // bytes from done on.
        if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
        int64_t left = MsLeft(end);
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left < 20 ? left : 20));
    }
    return true;
}

bool ReadModemLine(int fd, int limitMs, const std::atomic<bool>* cancel, std::string* line) {
    auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    std::string text;
    for (;;) {
        if (Cancelled(cancel)) return false;
        char c = 0;
        ssize_t r = ::read(fd, &c, 1);
        if (r == 1) {
            // Results end in CR LF: the line ends at the LF, so that nothing
            // of it is left in front of the data of a call.
            if (c == '\n') {
                // Modems put CR LF in front of a result too; the empty line this makes is passed
                // over.
                if (!text.empty()) {
                    *line = text;
                    return true;
                }
            } else if (c != '\r' && text.size() < 256) {
                text.push_back(c);
            }
            continue;
        }
        // A read of 0 bytes is what VMIN and VTIME of 0 can give on an idle line, so it leads to
        // the poll like EAGAIN.
        if (r < 0 && errno != EAGAIN && errno != EINTR) return false;
        int64_t left = MsLeft(end);
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left < 20 ? left : 20));
    }
}

std::string ModemCommand(int fd, const std::string& command, int limitMs,
                         const std::atomic<bool>* cancel) {
    if (!WriteModem(fd, command + "\r", limitMs, cancel)) return {};
    // The reply gets a fresh limit, so the whole command can take about twice limitMs. Lines that
    // are not final results use up this limit instead of renewing it.
    auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    std::string line;
    for (;;) {
        int64_t left = MsLeft(end);
        if (left <= 0 || !ReadModemLine(fd, static_cast<int>(left), cancel, &line)) return {};
        line = Upper(Trim(line));
        if (IsFinalResult(line)) return line;
    }
}

bool DialableAddress(const std::string& address) {
    if (address.empty() || address.size() > 120) return false;
    for (char c : address) {
        // strchr also finds the zero that ends its list, hence the separate test that refuses a
        // zero byte inside the address.
        bool ok = (c >= '0' && c <= '9') || std::strchr("*#,;@!TPWABCDtpwabcd -()", c) != nullptr;
        if (!ok || c == '\0') return false;
    }
    return true;
}

}  // namespace nvxtapi
