// The card host of processors "C", "L" (and "K", "f", "h", "n") and "F" on
// a loopback TCP port. It speaks the block protocol (STX, text, ETX, the
// exclusive-or check; ACK before its answer, NAK for a damaged frame),
// checks every authorization against its own record table of the code it
// serves and answers by script:
//   "approve:CODE"  the code's approval with the approval code CODE
//   "decline:TEXT"  the code's refusal with the host's text
//   "wrong:CODE"    an approval that answers another request (its echo of
//                   the request is not this request's)
//   "late:CODE"     an approval sent after the terminal gave up
//   "raw:TEXT"      TEXT as the whole reply
//   and the answers every checking host takes ("silent", "ack", "garbage").
// When the script is used up it approves with "000000". A message that
// deviates from the table is declined ("LAYOUT"), never approved.
//
// The tables: "C" a record of fixed-width fields, each led by a one-
// character separator, then the FS-led groups "CS", "DM", "12", "V1" and
// the verification group; "L" and its variants FS-separated fields behind
// an entry character, the amount in seven digits, the message type and the
// trailer; "F" FS-separated fields closed by one or two FS. The settlement
// messages by their own tables: C's single record, the code-L family's
// header record and detail records, F's record behind "70".
#pragma once
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"

namespace peers {

class TcpHost;

struct CflMessage {
    std::string text;    // the frame's text as it arrived
    std::string answer;  // what the host answered (empty: nothing)
};

class CflHost {
  public:
    // code: 'C', 'L', 'K', 'f', 'h', 'n' or 'F'; merchantHeader: the text
    // every message opens with.
    CflHost(char code, std::string merchantHeader, std::vector<std::string> script = {}, int port = 0);
    ~CflHost();
    int port() const;
    std::vector<CflMessage> Messages();
    int BadFrames();
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }
    void LateBy(std::chrono::milliseconds delay) { lateBy_ = delay; }
    // The link the host serves: 1 (credit) takes the code's own record; on a
    // debit (2) or check (3) link "K" sends the fields as they come, the
    // amount with its decimal character, and "h" sends nothing of its own:
    // the exchange's plain record.
    void OnLink(int link) { link_ = link; }

    // Checks one authorization text against the code's table; returns the
    // deviations found.
    static int Check(char code, const std::string& merchantHeader, const std::string& text,
                     const std::string& name, DeviationLog& log, int link = 1);
    // The answer text of an action to a message (no framing).
    static std::string AnswerFor(char code, const std::string& merchantHeader, const std::string& action,
                                 const std::string& text);

  private:
    std::string Feed(const std::string& bytes);
    char code_;
    int link_ = 1;
    std::string header_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<CflMessage> messages_;
    FrameReader reader_;
    int bad_ = 0;
    DeviationLog deviations_;
    std::chrono::milliseconds lateBy_{40000};
    std::unique_ptr<TcpHost> tcp_;
    Later later_;
};

}  // namespace peers
