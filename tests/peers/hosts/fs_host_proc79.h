// The card host of processor "y" on a loopback TCP port. It speaks the block
// protocol (STX, text, ETX, check character; ACK or NAK), reads each message
// as the host does (a header up to the first FS, then FS-separated record
// fields) and answers it as its script says: an approval with an approval
// code, a decline with a text, the settlement word, or nothing at all.
#pragma once
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"
#include "peers/tcp_host.h"

namespace peers {

inline constexpr char kYFs = '\x1c';
inline constexpr char kYRs = '\x1e';

// One message as the host read it.
struct Proc79Message {
    std::string text;                 // between STX and ETX
    std::string header;               // before the first FS
    std::string routing;              // header positions 1-2
    std::string typeCode;             // header positions 9-11 ("010", "920"...)
    std::string record;               // after the first FS
    std::vector<std::string> fields;  // the record split at FS
    std::string action;               // what the host answered
};

// The replies of the host, in its own format. The approval's first piece
// carries the status at position 3, the approval code at 6-11, the host's
// date and time at 12-23, the last three digits of the sequence number of
// the request it answers at 24-26 and the address check's letter before the
// first FS; a verification result, when given, follows as a fifth piece.
std::string Proc79Approval(const std::string& code, const std::string& dateTime, char addressLetter,
                           const std::string& sequence,
                           const std::string& verification = std::string());
std::string Proc79Decline(const std::string& text);
// The settlement answer: the confirmation word, and the three-character
// reference at 24-26 that the next authorization sends back.
std::string Proc79Settled(const std::string& reference);

// Splits a text at every separator character.
std::vector<std::string> SplitAt(const std::string& text, char sep);

class FsHostProc79 {
  public:
    // Actions, one per message in turn: "approve:CODE[:VERIFICATION]",
    // "wrong-sequence:CODE" (an approval that answers the request before,
    // its sequence digits one less), "late:CODE" (the approval after the
    // time the terminal waits), "drop" (half an answer, then the line is
    // hung up), "decline:TEXT",
    // "settle[:REF]" (the confirmation with its reference), "reply:TEXT"
    // (any text), "ack" (ACK without a reply), "silent" (nothing).
    // Past the end of the script every message is answered "settle".
    explicit FsHostProc79(std::vector<std::string> script, int port = 0);  // port 0: any free port
    ~FsHostProc79();
    int port() const { return tcp_.port(); }
    std::vector<Proc79Message> Messages();
    // Everything the line carried towards the host.
    std::string Received() { return tcp_.Received(); }
    int BadFrames();
    // How long a "late" answer waits before it goes on the line, on the
    // peers' time (the engine's, in a test that sets its clock).
    void LateBy(std::chrono::milliseconds after) { lateBy_ = after; }
    // The deviations from the layout tables found so far; a message with
    // one is answered with a decline of the host's own ("LAYOUT").
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }

    // Reads one message text (exposed for the host's own tests).
    static Proc79Message Read(const std::string& text);
    // Checks an authorization or reversal against the layout tables: the
    // header (routing pair, setup text, transaction code, "0"), then the
    // record: account "=" expiry with its CVV2 block, amount, reference,
    // indicator, and the sequence number with the entry digit between RS.
    static int Check(const Proc79Message& m, const std::string& name, DeviationLog& log);

    // Bytes from the line in, bytes to the line out (a serial peer feeds
    // the host through this).
    std::string Feed(const std::string& bytes);
    // A host that, once the terminal has taken its answer with ACK and
    // keeps the line, asks for the next message with ENQ (a debit
    // terminal's reversal follows its approval on the same line).
    void PromptAfterAck(bool on);

  private:
    std::string FeedOne(const std::string& bytes);
    bool promptAfterAck_ = false;
    std::string Answer(Proc79Message& m);

    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<Proc79Message> messages_;
    FrameReader reader_{2048};
    int bad_ = 0;
    DeviationLog deviations_;
    std::chrono::milliseconds lateBy_{40000};
    TcpHost tcp_;
    Later later_;  // joined before the line goes
};

}  // namespace peers
