// The Polish card host (processor "b", credit side) on a loopback TCP port.
// It speaks the block protocol (STX, text, ETX, check character; ACK or
// NAK) and reads each authorization as the host does: a header of fixed
// positions (attempt digit, the terminal's header start, sequence number,
// terminal number, message type, the header's rest) up to the first FS,
// then packed fields: the card (US account US and the expiry YYMM when
// keyed, ";" track "?" and a raw check byte when swiped), the amount, FS,
// and for cash back FS FS and its amount. Every message is checked against
// these tables of its own; a message that deviates is never approved.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"
#include "peers/tcp_host.h"

namespace peers {

struct PlTerminal {
    std::string headerStart;  // the exchange's header, characters 1-8
    std::string headerRest;   // and from character 9 on
    std::string terminal;     // the merchant's setup text, characters 1-4
};

struct PlMessage {
    std::string text;
    std::string header;
    std::string body;      // after the first FS
    int attempt = 0;
    std::string sequence;  // header 10-13
    int type = -1;         // header 18-19
    std::string amount;    // as the host read it
    std::string action;
};

// "0", the request's header 2-13, "12", the status, "0", then (approved)
// the approval code, FS, the amount, FS, the text, FS, FS, FS, the date
// YYMM, FS; declined: FS, the amount, FS, the reason, FS, the addition, FS.
std::string PlApproval(const PlMessage& m, const std::string& code, const std::string& status);
std::string PlDecline(const PlMessage& m, const std::string& status, const std::string& reason);

// A settlement block: SOH, its three-digit number, STX, a record "51." +
// kind (52 settlement header, 53 batch header, 54 detail, 55 trailer),
// ETX, check character. Each block is taken with ACK; the trailer is also
// answered with the settlement reply ("5A", "00", "00001", then "BATCH GB
// ACCEPT": "GB" at 16-17), a block that deviates with a refusal ("RJ").
struct PlBlock {
    std::string number;
    std::string record;
    std::string kind;
};

class PlHost {
  public:
    // Actions, one per message: "approve:CODE[:STATUS]", "decline:STATUS:TEXT",
    // "other:CODE" (an approval echoing another sequence number),
    // "reply:TEXT", "ack", "silent", "garbage", "garbage:empty",
    // "garbage:byte", "lost:CODE" (the host approves, and the line loses
    // all it sends back for the message and every resend of it, which are
    // taken as that message: the host holds an approval the terminal never
    // hears of). Past the end of the script: "silent". A frame that comes
    // again as it was, answered once, is answered as it was.
    PlHost(PlTerminal terminal, std::vector<std::string> script, int port = 0);
    ~PlHost();
    int port() const { return tcp_.port(); }
    std::vector<PlMessage> Messages();
    std::vector<PlBlock> Blocks();
    // The blocks as they came, one after another: SOH, number, STX, record,
    // ETX; the check characters (each found right) left out.
    std::string BlockBytes();
    // Checks one settlement block against the record tables of its own.
    static int CheckBlock(const PlBlock& b, int expectedNumber, const std::string& name,
                          DeviationLog& log);
    // The host's books: the approvals it holds (answered or lost), by the
    // terminal and sequence number of their message, with their amounts
    // in hundredths as the message carried them.
    std::map<std::string, int64_t> Held();
    // The settlements the host accepted ("GB"), in turn: each the total of
    // its detail records (54) but those marked void, in hundredths.
    std::vector<int64_t> Settled();
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }

    static PlMessage Read(const std::string& text);
    static int Check(const PlTerminal& t, PlMessage& m, const PlMessage* previous,
                     const std::string& name, DeviationLog& log);
    std::string Feed(const std::string& bytes);

  private:
    std::string Answer(PlMessage& m);

    PlTerminal terminal_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<PlMessage> messages_;
    std::vector<PlBlock> blocks_;
    std::map<std::string, int64_t> held_;  // approvals held, by terminal and sequence
    std::map<std::string, bool> lost_;     // messages whose answers the line loses
    std::map<std::string, std::string> answered_;  // each frame answered, and its answer
    std::vector<int64_t> settled_;                 // the totals of the accepted settlements
    int64_t settling_ = 0;                         // the total of the settlement coming in
    bool settlingRight_ = false;                   // every block of it read as laid out
    size_t settlementFirst_ = 0;                   // the block its settlement header came in
    std::string blockBytes_;
    FrameReader reader_{2048};
    int bad_ = 0;
    DeviationLog deviations_;
    TcpHost tcp_;
};

}  // namespace peers
