// The checking host of processor "c" (fixed-position records sent as they
// stand) and of the check host "7" (framed field lists and the "*C" check
// batch). It reads what arrives with a layout table of its own, written from
// the hosts' record tables, records every deviation (message, field,
// expected, got), never approves a message that deviates, and answers the
// rest by script. It serves a loopback TCP port or one end of a pty cable.
#pragma once
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/socat_pty.h"
#include "peers/tcp_host.h"

namespace peers {

struct Deviation {
    std::string message;
    std::string field;
    std::string expected;
    std::string got;
};

// One message as the host read it.
struct FixedMessage {
    std::string kind;  // "auth", "header", "detail", "trailer", "HDR", "DTL", "TLR"
    std::string raw;   // the bytes of the message (without the frame of "7")
    bool deviates = false;
};

class FixedCheckHost {
  public:
    enum class Code { Proc57, Proc13 };
    struct Setup {
        Code code = Code::Proc57;
        // "c": the first five characters of the merchant's setup item and
        // its characters 6 to 15 (the settlement header's piece).
        // "7": the whole setup item before the first FS of a request, and
        // the item from its fourth character (the batch messages' piece).
        std::string merchant;
        std::string merchantPiece;
        // "7": the merchant is of the food and bar industries.
        bool foodAndBar = false;
        // "7": the fields of the request form before the amount ("ACT" a
        // card account, "EXP" an expiry), in order.
        std::vector<std::string> formFields;
    };

    explicit FixedCheckHost(const Setup& setup);
    ~FixedCheckHost();
    // Serves 127.0.0.1 on the port (0: a free one); port() tells which.
    void ServeTcp(int port = 0);
    // Serves one end of a pty cable (the other end is the engine's line),
    // as the hosts' serial lines run: seven data bits and even parity (the
    // eighth bit is the parity bit), unless evenParity is false. The
    // settlements run on eight plain bits: the host answers each message
    // the way the line carried it, with or without the parity bit.
    bool ServeLine(const std::string& device, bool evenParity = true);
    void Stop();
    int port() const { return tcp_ ? tcp_->port() : 0; }

    // Answers, one per answered message in order; then the fallback.
    //   "approve:CODE"   an approval carrying the code
    //   "decline:TEXT"   the host's decline
    //   "silent"         no answer at all
    //   "garbage"        a good frame (or line) that fits no reply layout
    //   "wrong-sequence" the reply to another kind of request
    //   "settle-accept"  / "settle-refuse"   the settlement's answer
    void Script(const std::vector<std::string>& actions);
    void Fallback(const std::string& action);

    std::vector<FixedMessage> Messages();
    std::vector<Deviation> Deviations();
    // Everything received, as the line carried it.
    std::string Received();
    // Every settlement message received, from the first header on (a
    // settlement sent again included), as the line carried it.
    std::string SettlementBytes();
    // "c": the CRC of each trailer received was right.
    std::vector<bool> TrailerChecks();

    // The host's reading of the bytes (public for the tests of the peer).
    std::string Feed(const std::string& bytes);

  private:
    std::string NextAction();
    void Deviate(const std::string& message, const std::string& field, const std::string& expected,
                 const std::string& got);
    std::string FeedC(char ch);
    std::string FinishCAuth();
    std::string FinishCLine();
    std::string FinishCTrailer();
    std::string Feed7(char ch);
    std::string Finish7Auth(const std::string& text);
    std::string Finish7Batch(const std::string& text);
    std::string AnswerC(const std::string& action, bool settlement);
    std::string Answer7(const std::string& action, bool settlement, const std::string& amount);

    Setup setup_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::string fallback_ = "approve:000001";
    std::vector<FixedMessage> messages_;
    std::vector<Deviation> deviations_;
    std::string received_, settlement_;
    std::vector<bool> trailerChecks_;
    // "c": the message being read and where the host is in a settlement.
    std::string current_;
    enum class Proc57State { Idle, Auth, Line, Trailer, Ack } proc57State_ = Proc57State::Idle;
    bool ackAllowed_ = false;
    // The line's last message carried the parity bit.
    std::atomic<bool> answerWithParity_{true};
    bool inSettlement_ = false;
    bool headerSeen_ = false;
    uint16_t crc_ = 0;
    int details_ = 0;
    int headerCount_ = -1;
    bool settlementDeviates_ = false;
    // "7": the batch's order.
    std::string lastBatchKind_;
    std::string hdrBody_;
    FrameReader reader_{4096};
    std::unique_ptr<TcpHost> tcp_;
    std::unique_ptr<LinePeer> line_;
};

}  // namespace peers
