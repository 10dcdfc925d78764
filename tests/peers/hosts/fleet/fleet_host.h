// The card host of the fleet processor "Q" on a loopback TCP port or a
// serial line. It speaks the block protocol (STX, text, ETX, check
// character; ACK or NAK), reads each message as the host does (the header
// up to the first FS, then FS-separated record fields), checks it against
// layout tables of its own written from the host's record tables, and
// answers as its script says. A message that deviates is never approved.
#pragma once
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"
#include "peers/tcp_host.h"

namespace peers {

inline constexpr char kQFs = '\x1c';

// One message as the host read it.
struct FleetMessage {
    std::string text;                 // between STX and ETX
    std::string header;               // before the first FS
    std::vector<std::string> fields;  // the record cut at FS
    std::string action;               // what the host answered
};

// The host's replies. An approval: status "00", the host's date and time
// (YYMMDDHHMM), the six-character reference at 13-18, a text and the
// approval code as the last six characters. A decline: "1", a digit, text.
std::string FleetApproval(const std::string& code, const std::string& reference);
std::string FleetDecline(const std::string& text);

// What the host knows of the terminal that talks to it.
struct FleetTerminal {
    std::string header;      // the merchant's host header without its first character
    int industry = 9;        // 9 fleet; other values: the retail layout
    std::string fuelTable;   // the host's own copy of the fuel-product table
    std::string terminalId;  // for the scrambled vehicle numbers
    bool scrambled = false;  // vehicle numbers come scrambled
    // The host headers of the merchants of the terminal's multi-merchant
    // file, under which its report requests may come too.
    std::vector<std::string> reportHeaders;
};

class FleetHost {
  public:
    // Actions, one per message in turn: "approve:CODE[:REF]",
    // "decline:TEXT", "reply:TEXT" (any text), "late:CODE" (the approval
    // after the terminal stopped waiting), "drop:CODE" (half an answer,
    // then the line is hung up), "ack", "silent", "garbage",
    // "garbage:empty", "garbage:byte", "parts:TEXT|TEXT|..." (a reply in
    // parts: the first answers the message, each further part follows the
    // terminal's ACK of the one before, as the host streams its parameter
    // records). Past the end of the script every
    // message is answered "silent".
    FleetHost(FleetTerminal terminal, std::vector<std::string> script, int port = 0);
    ~FleetHost();
    int port() const { return tcp_.port(); }
    std::vector<FleetMessage> Messages();
    int BadFrames();
    void LateBy(std::chrono::milliseconds after) { lateBy_ = after; }
    int Deviations() const { return deviations_.Count(); }
    // Parts of a "parts:" reply that the terminal's ACKs have called for.
    int PartsSent();
    std::string DeviationText() const { return deviations_.Shown(); }

    static FleetMessage Read(const std::string& text);
    // Checks an authorization against the layout tables; returns the number
    // of deviations it added.
    static int Check(const FleetTerminal& terminal, const FleetMessage& m, const std::string& name,
                     DeviationLog& log);
    // Whether a message is a totals-report request (its first field begins
    // with a blank), and its check: body " 71" ("Ct") or " 72" ("Cr"),
    // "1111", the six-character merchant number, the day (MMDDYY).
    static bool IsReport(const FleetMessage& m);
    static int CheckReport(const FleetTerminal& terminal, const FleetMessage& m,
                           const std::string& name, DeviationLog& log);
    // Whether a message asks for the host's parameters ("?" first, no FS),
    // and its check: "?", the merchant's host header without its first
    // character, "P"; no header, no separator, nothing else.
    static bool IsParameterRequest(const FleetMessage& m);
    static int CheckParameterRequest(const FleetTerminal& terminal, const FleetMessage& m,
                                     const std::string& name, DeviationLog& log);
    // The card-type number the host expects for an account, from its own
    // card table; -1 for an account that keeps the message's own number.
    static int CardTypeNumberOf(const std::string& account);
    // The vehicle number as the terminal entered it.
    static std::string Unscramble(const std::string& scrambled, const std::string& terminalId);

    // Bytes from the line in, bytes to the line out (a serial line feeds
    // the host through this).
    std::string Feed(const std::string& bytes);

  private:
    std::string Answer(FleetMessage& m);

    FleetTerminal terminal_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<FleetMessage> messages_;
    std::deque<std::string> parts_;
    int partsSent_ = 0;
    FrameReader reader_{2048};
    int bad_ = 0;
    DeviationLog deviations_;
    std::chrono::milliseconds lateBy_{40000};
    TcpHost tcp_;
    Later later_;
};

}  // namespace peers
