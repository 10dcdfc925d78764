// The card host of the UK acquirers (processor "a") on a loopback TCP port
// or a serial line. It speaks the block protocol (STX, text, ETX, check
// character; ACK or NAK) and reads each message as the host does: a header
// of fixed positions (attempt digit, the terminal's header start, sequence
// number, terminal number, message type, the header's rest) up to the first
// FS, then the record cut at FS. Every message is checked against layout
// tables of its own, written from the host's record tables; a message that
// deviates is never approved. Resends are checked against the message they
// repeat: the next attempt digit, the resend message type, the same record.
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

inline constexpr char kUkFs = '\x1c';
inline constexpr char kUkUs = '\x1f';

// What the host knows of the terminal that talks to it.
struct UkTerminal {
    std::string headerStart;  // the merchant's header text, characters 1-8
    std::string headerRest;   // and from character 9 on
    std::string terminal;     // the four-character terminal number
};

// One message as the host read it.
struct UkMessage {
    std::string text;      // between STX and ETX
    std::string header;    // before the first FS
    std::vector<std::string> fields;
    int attempt = 0;       // the attempt digit
    std::string sequence;  // header 10-13
    int type = -1;         // header 18-19 (hexadecimal)
    std::string action;    // what the host answered
};

// The host's replies: "0", the request's header characters 2-13, "12", the
// response code, then (approved) "0" + the approval code, FS, the amount,
// FS, the text, FS, FS; declined: "0", FS, the amount, FS, the reason, FS,
// its second line, FS.
std::string UkApproval(const UkMessage& m, const std::string& code, const std::string& response);
std::string UkDecline(const UkMessage& m, const std::string& response, const std::string& reason);

class UkHost {
  public:
    // Actions, one per message in turn: "approve:CODE[:RESPONSE]" (response
    // code "00" unless given), "decline:RESPONSE:TEXT", "other:CODE" (an
    // approval that echoes another request's sequence number), "late:CODE",
    // "drop:CODE", "reply:TEXT", "ack", "silent", "garbage", "garbage:empty",
    // "garbage:byte". Past the end of the script every message is answered
    // "silent".
    UkHost(UkTerminal terminal, std::vector<std::string> script, int port = 0);
    ~UkHost();
    int port() const { return tcp_.port(); }
    std::vector<UkMessage> Messages();
    int BadFrames();
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }
    void LateBy(std::chrono::milliseconds after) { lateBy_ = after; }

    static UkMessage Read(const std::string& text);
    // Checks a message against the layout tables (and, for a resend, against
    // the message it repeats); returns the deviations it added.
    static int Check(const UkTerminal& t, const UkMessage& m, const UkMessage* previous,
                     const std::string& name, DeviationLog& log);
    // The message type a resend carries for a first attempt's type (the
    // same type when the host has no resend type for it).
    static int ResendType(int type);

    std::string Feed(const std::string& bytes);

  private:
    std::string Answer(UkMessage& m);

    UkTerminal terminal_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<UkMessage> messages_;
    FrameReader reader_{2048};
    int bad_ = 0;
    DeviationLog deviations_;
    std::chrono::milliseconds lateBy_{40000};
    TcpHost tcp_;
    Later later_;
};

}  // namespace peers
