// The checking host of processor "P", a retail-card host. It reads each
// message in its own frame (SOH, NUL, NUL, STX, text, ETX and a check
// character that is the exclusive-or of everything after SOH), checks the
// text against a layout table of its own written from the host's record
// tables, records every deviation (message, field, expected, got), never
// approves a message that deviates, and answers the rest by script. It
// serves a loopback TCP port or one end of a socat pty cable.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/socat_pty.h"
#include "peers/tcp_host.h"

namespace peers {

struct RetailDeviation {
    std::string message;
    std::string field;
    std::string expected;
    std::string got;
};

struct RetailMessage {
    std::string kind;  // "sale", "inquiry", "follow-up", "reversal", "settlement", "unknown"
    std::string raw;   // the whole frame as the line carried it
    bool deviates = false;
};

class RetailHost {
  public:
    struct Setup {
        std::string merchant;  // the first four characters of every message
        std::string header;    // the 23-character header
        std::string date;      // MMDDYY of the day
        std::string saleCode = "10";
        std::string inquiryCode = "94";
        std::string settleCode = "90";
        std::string reversalCode = "30";
        // The card area is followed by "C" (the merchant's link is a
        // dial-up or serial link).
        bool cardAreaMark = true;
    };

    explicit RetailHost(const Setup& setup);
    ~RetailHost();
    void ServeTcp(int port = 0);
    bool ServeLine(const std::string& device);
    void Stop();
    int port() const { return tcp_ ? tcp_->port() : 0; }

    // One action per request (a multi-part answer's follow-ups and a
    // reversal belong to the request before them); then the fallback.
    //   "approve:CODE"         approval with the six-character code
    //   "decline:LETTER:RC"    decline with the status letter and reply code
    //   "refuse:LETTER:RC:TEXT"  the same with the host's text (twelve
    //                          places) behind the approval code's place
    //   "silent"               no answer
    //   "ack-only"             the message taken with ACK, never answered
    //   "garbage"              a good frame whose text fits no reply layout
    //   "wrong-sequence"       the answer of a totals inquiry
    //   "parts:N"              a multi-part answer of N parts, two entries each
    //   "endless"              a multi-part answer whose last part never comes
    //   "settle-accept" / "settle-refuse"
    // The answer to a reversal is always an approval.
    void Script(const std::vector<std::string>& actions);

    std::vector<RetailMessage> Messages();
    std::vector<RetailDeviation> Deviations();
    std::string Received();
    // The entries of the multi-part answers sent, in order.
    std::string EntriesSent();

    // Bytes from the line in, bytes to the line out (public for the tests
    // of the host itself).
    std::string Feed(const std::string& bytes);

    // The reply texts the host builds (also for the tests of the module).
    static std::string Reply(const std::string& code, char letter, const std::string& approval,
                             const std::string& count, const std::string& key, const std::string& entries);

  private:
    std::string OnMessage(const std::string& frame, const std::string& text, bool checkOk);
    std::string CheckText(const std::string& text, std::string& kind);
    void CheckClass3Settlement(const std::string& text);
    std::string Answer(const std::string& kind);
    std::string NextPart();
    void Deviate(const std::string& message, const std::string& field, const std::string& expected,
                 const std::string& got);

    Setup setup_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<RetailMessage> messages_;
    std::vector<RetailDeviation> deviations_;
    std::string received_, entriesSent_;
    // The frame being read: 0 idle, 1-3 the NUL, NUL, STX after SOH, 4 the
    // text, 5 the check character.
    int state_ = 0;
    std::string frame_, text_;
    bool deviates_ = false;
    // The last sale's text (a reversal repeats part of it) and the running
    // multi-part answer.
    std::string lastSaleText_;
    int partsLeft_ = 0;
    int partNo_ = 0;
    bool endless_ = false;
    bool promptOnAck_ = false;
    std::string lastKey_, lastApproval_;
    std::unique_ptr<TcpHost> tcp_;
    std::unique_ptr<LinePeer> line_;
};

}  // namespace peers
