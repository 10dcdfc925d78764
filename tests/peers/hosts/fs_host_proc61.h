// The card host of processor "g" on a loopback TCP port. It speaks the block
// protocol (STX, text, ETX, check character; ACK or NAK) and reads each
// message as the host does: the header ("*02", the sequence number, the
// merchant's host header, three characters of the merchant's setup) and the
// FS-separated record behind it. It answers a sale with its host's reply
// layout (sequence, word, reference values, date and time, the
// address-verification letter, the approval code and the lettered card
// programme data) and a settlement batch with "OK" after its last block (a
// block with more to come gets ACK, then ENQ for the next), as the test
// tells it.
//
// It is a checker first: every message is read against layout tables of its
// own, written from the processor's record tables (the header, the sale's
// record of link mode 1, the settlement's header block and detail records);
// a message that deviates is declined ("LAYOUT"), never approved.
#pragma once
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"
#include "peers/tcp_host.h"

namespace peers {

// One message the host received.
struct FsHostProc61Message {
    std::string raw;       // the frame's text
    std::string sequence;  // six digits after "*02"
    std::string header;    // the merchant's host header
    std::string setup;     // three characters of the merchant's setup
    // The record behind the header, cut at FS (its first field is the
    // transaction prefix, or a block header of a settlement).
    std::vector<std::string> fields;
    bool wellFormed = false;  // the header could be read
};

// Reads a message text the way the host does.
FsHostProc61Message ReadFsHostGMessage(const std::string& text);

// The host's answer to an approved sale and to a declined one.
std::string FsHostGApproval(const std::string& sequence, const std::string& code,
                            const std::string& avs = "Y");
std::string FsHostGDecline(const std::string& sequence, const std::string& word);

class FsHostProc61 {
  public:
    FsHostProc61();
    ~FsHostProc61();
    int port() const { return tcp_->port(); }

    // What to answer the next messages, one action each, in order:
    // "approve:CODE", "decline:WORD", "ok" (a settlement block or status
    // request), "raw:TEXT" (this reply text as it stands), "silent" (no
    // answer at all), "ack" (ACK and no answer), "garbage", "garbage:empty",
    // "garbage:byte" (a frame that fits no reply), "wrong-sequence:CODE"
    // (the approval of the request before: its sequence number one less),
    // "late:CODE" (the approval after the terminal stopped waiting), "drop"
    // (half an approval, then the line is hung up). A message without an
    // action gets the standing action (at first "approve:123456").
    void Script(const std::vector<std::string>& actions);
    void StandingAction(const std::string& action);

    std::vector<FsHostProc61Message> Messages();
    std::string Received();  // every byte that came in
    int BadFrames();
    // The deviations from the layout tables found so far.
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }
    // How long a "late" answer waits before it goes on the line, on the
    // peers' time (the engine's, in a test that sets its clock).
    void LateBy(std::chrono::milliseconds after) { lateBy_ = after; }

    // Checks one message against the layout tables; the deviations found.
    static int Check(const FsHostProc61Message& m, const std::string& name, DeviationLog& log);

    // Bytes from the line in, bytes to the line out.
    std::string Feed(const std::string& bytes);

  private:
    std::string Answer(const FsHostProc61Message& m);

    std::mutex mu_;
    std::deque<std::string> script_;
    std::string standing_ = "approve:123456";
    std::vector<FsHostProc61Message> messages_;
    int bad_ = 0;
    FrameReader reader_{4096};
    DeviationLog deviations_;
    std::chrono::milliseconds lateBy_{40000};
    std::unique_ptr<TcpHost> tcp_;
    Later later_;  // joined before the line goes
};

}  // namespace peers
