// The card host of processor "r" on a loopback TCP port. It speaks the block
// protocol (STX, text, ETX and the exclusive-or check; ACK before its
// answer, NAK for a damaged frame), reads each message as the host does
// (header up to the first FS, the answer character, the FS-separated
// fields) and answers it by the next action of its script:
//   "approve:CODE"    "00", the reference, FS, "APPROVAL " and the code, FS,
//                     the verification letter "M", FS, fifteen characters
//   "decline:TEXT"    "05", the reference, FS and the text
//   "close"           the host's approval of a batch close
//   "resend:NNN:K"    the host asks for record NNN again as kind K
//   "silent"          no answer at all
//   "wrong:CODE"      an approval that carries another message's reference
//   "late:CODE"       an approval sent only after the terminal gave up
//   "drop"            ACK and half an answer, then the line is hung up
//   and the answers every checking host takes ("ack", "garbage"...).
// When the script is used up it approves every message with "000000".
//
// The host checks every message against its own layout tables (the
// authorization of a sale, of a lodging sale, the detail record and the
// close of a settlement, as the processor's record tables give them): a
// deviation is recorded and the message is declined ("LAYOUT"), never
// approved.
// A host that lacks a record (MissingRecord) answers every close with a
// request for that record, before the script, until the record arrives.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"

namespace peers {

class TcpHost;

struct FsHostProc72Message {
    std::string text;                 // the frame's text as it arrived
    std::string header;               // up to the first FS, without it
    char answerChar = 0;              // the character after the header
    std::vector<std::string> fields;  // the rest, split at FS
    std::string answer;               // what the host answered (empty: nothing)
};

// The parts of a message text: header, answer character, fields.
FsHostProc72Message ReadFsHostRMessage(const std::string& text);

class FsHostProc72 {
  public:
    explicit FsHostProc72(std::vector<std::string> script = {}, int port = 0);
    ~FsHostProc72();
    int port() const;
    std::vector<FsHostProc72Message> Messages();
    std::string Received();  // every byte the host was sent
    int BadFrames();
    // The deviations from the layout tables found so far.
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }
    // The late answers wait this long (the terminal's time-out must be
    // shorter, on the engine's clock).
    void LateBy(std::chrono::milliseconds delay) { lateBy_ = delay; }
    // Checks one message text against the layout tables (exposed for the
    // host's own tests); returns the deviations found.
    static int Check(const std::string& text, const std::string& name, DeviationLog& log);
    // The record number (three digits) the host lacks and the kind it
    // asks it to come back as.
    void MissingRecord(const std::string& number, char kind);
    // The answer text of an action to a message (no framing).
    static std::string AnswerFor(const std::string& action, const FsHostProc72Message& m);

  private:
    std::string Feed(const std::string& bytes);
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<FsHostProc72Message> messages_;
    FrameReader reader_;
    int bad_ = 0;
    std::string missing_;
    char missingKind_ = '2';
    DeviationLog deviations_;
    std::chrono::milliseconds lateBy_{40000};
    std::unique_ptr<TcpHost> tcp_;
    Later later_;  // stopped before the line it writes to
};

}  // namespace peers
