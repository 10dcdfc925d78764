// A pseudo-terminal pair: the peer keeps the master side, the engine opens
// the slave by its path as it would a serial device.
#pragma once
#include <string>

namespace peers {

class PtyPair {
public:
    PtyPair();  // aborts when no pseudo-terminal can be had
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    int master() const { return master_; }
    int slave() const { return slave_; }  // to read the line settings the engine applied
    const std::string& slavePath() const { return slavePath_; }

private:
    int master_ = -1;
    int slave_ = -1;  // held open so that the master never sees a hang-up
    std::string slavePath_;
};

// Writes every byte to fd (non-blocking fds are waited on). False on error.
bool WriteAllFd(int fd, const std::string& bytes);
// Reads what arrives on fd within ms milliseconds (at most max bytes),
// returning as soon as something has come.
std::string ReadSome(int fd, int ms, size_t max = 4096);
// Reads until the text holds `until` or ms milliseconds have passed.
std::string ReadUntil(int fd, const std::string& until, int ms);

}  // namespace peers
