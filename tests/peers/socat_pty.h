// Two pseudo-terminals joined by socat, as two serial ports with a cable
// between them: whatever one end writes, the other end reads. Both ends are
// device paths that the engine and a peer open like any serial device.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class SocatPty {
public:
    // Starts "socat -d -d pty,raw,echo=0 pty,raw,echo=0" and reads the two
    // device paths from what it reports; ok() is false when socat did not
    // come up within a few seconds.
    SocatPty();
    ~SocatPty();
    SocatPty(const SocatPty&) = delete;
    SocatPty& operator=(const SocatPty&) = delete;
    bool ok() const { return !first_.empty() && !second_.empty(); }
    const std::string& first() const { return first_; }
    const std::string& second() const { return second_; }
    // What socat said, for a failure message.
    const std::string& report() const { return report_; }

private:
    pid_t pid_ = -1;
    int errFd_ = -1;
    std::string first_, second_, report_;
};

// The device paths that socat announces in its report ("... N PTY is
// /dev/pts/7"), in order.
std::vector<std::string> PtyPathsFromReport(const std::string& report);

// Opens a serial device for a peer: raw, non-blocking, not the controlling
// terminal. -1 when it cannot be opened.
int OpenRawDevice(const std::string& path);

// A peer on a serial device: reads what arrives, hands it to the host and
// writes the host's answer back, on its own thread. With even parity the
// eighth bit is stripped from what comes in and made for what goes out, as
// on a seven-bit line.
class LinePeer {
public:
    using Host = std::function<std::string(const std::string&)>;
    LinePeer(const std::string& devicePath, Host host, bool evenParity = false);
    ~LinePeer();
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void Start();
    void Stop();

private:
    int fd_ = -1;
    Host host_;
    bool evenParity_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace peers
