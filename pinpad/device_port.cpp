/*
 * Opens, configures and moves bytes over a session's serial port, on top of the platform serial
 * layer. OpenDevicePort returns a plain descriptor that the caller owns, passes to the other
 * functions and gives back through CloseDevicePort. Failing to open is an error with a reason in
 * the last-error value, while trouble with line settings is only logged and the port is still
 * returned.
 */
#include "device_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "library_log.h"
#include "platform/last_error.h"
#include "platform/serial.h"

namespace nvxapi {

namespace {

// The three character tests run in order and stop at the terminator, so a name such as "CO" is not
// read past its end.
bool BeginsWithCom(const char* port) {
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    return port[0] && port[1] && port[2] && up(port[0]) == 'C' && up(port[1]) == 'O' && up(port[2]) == 'M';
}

// nvxSerDevBeginSession turns the access-denied and already-assigned reasons into its "port
// refused" code; other positive errno values pass through as numbers.
unsigned ReasonOfErrno(int e) {
    switch (e) {
        case EACCES:
        case EPERM: return kReasonAccessDenied;
        case EBUSY: return kReasonAlreadyAssigned;
        default: return e > 0 ? static_cast<unsigned>(e) : kReasonFailed;
    }
}

}  // namespace

void ForcePadLine(termios& t) {
    // CSIZE is a multi-bit field and must be cleared before CS7 is set, or old size bits would mix
    // in. PARENB with PARODD and CMSPAR off means even parity.
    t.c_cflag &= ~(CSIZE | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CS7 | PARENB | CLOCAL | CREAD;
    t.c_iflag |= INPCK;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | ISTRIP);
    cfsetispeed(&t, B1200);
    cfsetospeed(&t, B1200);
}

int OpenDevicePort(const char* port, int deviceType) {
    if (!port || !*port) {
        platform::SetLastErrorValue(kReasonFailed);
        return -1;
    }
    const std::string name(port);
    int fd = platform::serial::OpenExclusive(platform::serial::DevicePathFor(name));
    if (fd < 0) {
        // errno is read straight after the failed open, before another call can change it.
        platform::SetLastErrorValue(ReasonOfErrno(errno));
        return -1;
    }
    // A session id of 0 means "no session" to the caller; keep the port off
    // descriptor 0 when standard input happens to be closed.
    if (fd == 0) {
        // The duplicate gets the lowest free descriptor from 1 up; it must exist before descriptor
        // 0 is closed.
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
        ::close(fd);
        if (moved < 0) {
            platform::SetLastErrorValue(kReasonFailed);
            return -1;
        }
        fd = moved;
    }
    if (!BeginsWithCom(port)) return fd;
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        LibraryLog("Unable to get comm state.  Error: " + std::to_string(errno));
        return fd;
    }
    // Other device types get back the settings just read.
    if (deviceType == 1) ForcePadLine(t);
    bool fellBack = false;
    if (!platform::serial::ApplyLine(fd, t, &fellBack)) {
        LibraryLog("Unable to set comm state. Error: " + std::to_string(errno) + ", port " + name);
    } else if (fellBack) {
        LibraryLog("Port " + name + " takes 8 data bits without parity only");
    }
    if (deviceType == 1 && !platform::serial::RaiseLines(fd, TIOCM_DTR | TIOCM_RTS)) {
        // Pseudo-terminals have no modem lines; a real port that refuses
        // them is worth a line in the log.
        if (errno != ENOTTY && errno != EINVAL) LibraryLog("Unable to raise DTR and RTS.  Error: " + std::to_string(errno));
    }
    return fd;
}

void CloseDevicePort(int handle) { platform::serial::CloseDevice(handle); }

int ReadDevicePort(int handle, char* buffer, int n) {
    unsigned got = 0;
    if (!platform::serial::ReadWaiting(handle, buffer, n, &got)) return -1;
    return static_cast<int>(got);
}

void FlushDevicePort(int handle) { platform::serial::FlushReceived(handle); }

bool WriteDevicePort(int handle, const char* buffer, int n) {
    unsigned written = 0;
    return platform::serial::WriteAll(handle, buffer, n, &written) && static_cast<int>(written) == n;
}

}  // namespace nvxapi
