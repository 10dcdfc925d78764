// The far end of the settlement file's transfer of processors "A" and "9":
// the terminal opens it with a 103-character "CTL13" control record, sends
// the file as a YMODEM batch of one file with a 16-bit CRC (block 0 naming
// it, 1024- or 128-byte data blocks, EOT, an empty block 0 ending the
// batch) and closes it with two more control records. The receiver checks
// each control record against its own table and each block's frame,
// number and CRC, answers as a YMODEM receiver does (ACK, "C" to ask for
// what follows, NAK for a damaged block) and keeps the file it took. A
// terminal that asks to receive (character 12 of its control record "1")
// gets the host's reply file the same way, the host sending.
#pragma once
#include <string>

#include "peers/hosts/host_check.h"

namespace peers {

// The CRC of XMODEM and YMODEM: polynomial 0x1021, initial value 0.
unsigned YmodemCrc(const std::string& data);

class BatchFileTransfer {
  public:
    explicit BatchFileTransfer(DeviationLog& log) : log_(log) {}
    // Whether the next byte belongs to the transfer: one is under way, or
    // the byte can begin a control record.
    bool Takes(char c) const { return silent_ || state_ != State::Idle || !piece_.empty() || c == 'C'; }
    // Takes one byte; the receiver's answer to it (often none).
    std::string Feed(char c);
    // A silent receiver swallows every byte outside an authorization and
    // never answers; either way the next transfer starts afresh.
    void Silent(bool silent) {
        silent_ = silent;
        state_ = State::Idle;
        piece_.clear();
    }
    // The data of the file taken last, without the padding of its last
    // block, and whether its batch and the closing records came complete.
    const std::string& File() const { return file_; }
    // The file the host sends a terminal that asks to receive.
    void ReplyFile(const std::string& bytes) { reply_ = bytes; }
    const std::string& Announced() const { return announced_; }
    bool Complete() const { return complete_; }
    int Blocks() const { return blocks_; }

  private:
    enum class State {
        Idle, Header, Data, BatchEnd, Closing, Closing2,
        OutHeader, OutFirst, OutData, OutEot, OutEnd,  // the host sending
        OutEcho, OutClosing
    };
    std::string Control(const std::string& record, const std::string& name, bool receive, char twelve,
                        char fourteen);
    std::string FeedSending(char c);
    std::string NextOut();
    static std::string Framed(int number, const std::string& data);
    std::string Block(const std::string& block);
    bool BlockDone() const;

    DeviationLog& log_;
    State state_ = State::Idle;
    std::string piece_;
    std::string data_;
    std::string file_;
    std::string announced_;
    int expected_ = 1;
    int blocks_ = 0;
    bool complete_ = false;
    bool silent_ = false;
    std::string reply_;
    std::string announcedOut_ = "REPLY";
    size_t sentAt_ = 0;
    int outNumber_ = 1;
    std::string last_;
    std::string report_;
};

}  // namespace peers
