// The card host of processor "u" on a loopback TCP port, in its two forms:
// the field-separated messages of variants 0 and 1 in the block frame (STX,
// text, ETX, check character; ACK or NAK), and the fixed 193-character
// record of variant 2, sent as it stands with no frame, which the host
// reads by its own positions. Each message is checked against layout
// tables of the host's own; a message that deviates is never approved.
#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"
#include "peers/tcp_host.h"

namespace peers {

// The host's approval of the field-separated variants: "A", a blank, the
// six-character approval code at 3-8, blanks, the eight-character
// reference number at 15-22, a text.
std::string UApproval(const std::string& code, const std::string& reference);
// A decline: "D" and the text at 29 on.
std::string UDecline(const std::string& text);
// The fixed-record variant's answer: the first 28 characters of the record
// with "A" (approved) at 1, "000" at 18-20 and the approval code at 21-26.
std::string UFixedAnswer(const std::string& record, const std::string& code);

struct Proc75Message {
    std::string text;
    bool fixed = false;  // a fixed record rather than a framed message
    bool settlement = false;
    std::string action;
};

class Proc75Host {
  public:
    // header: the merchant's section-4 item in front of every framed message.
    // Actions, one per message: "approve:CODE:REFERENCE", "decline:TEXT",
    // "reply:TEXT" (framed as it stands), "silent". Past the end of the
    // script: "silent".
    Proc75Host(std::string header, bool fixedRecords, std::vector<std::string> script);
    ~Proc75Host();
    int port() const { return tcp_.port(); }
    std::vector<Proc75Message> Messages();
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }

    static int CheckFramed(const std::string& header, const std::string& text,
                           const std::string& name, DeviationLog& log);
    static int CheckFixed(const std::string& record, const std::string& name, DeviationLog& log);
    // What a framed message is, from the place of its first "F": a
    // settlement header (sequence number 000000), a detail block, the
    // trailer, or an authorization.
    enum class Kind { Authorization, SettleHeader, SettleDetails, SettleTrailer };
    static Kind KindOf(const std::string& header, const std::string& text);
    // Checks a settlement message against the host's settlement tables.
    static int CheckSettlement(const std::string& header, const std::string& text, Kind kind,
                               const std::string& name, DeviationLog& log);

  private:
    std::string Feed(const std::string& bytes);
    std::string Answer(Proc75Message& m);

    std::string header_;
    bool fixed_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<Proc75Message> messages_;
    FrameReader reader_{2048};
    int bad_ = 0;
    std::string pending_;  // bytes of a fixed record not yet complete
    DeviationLog deviations_;
    TcpHost tcp_;
};

}  // namespace peers
