// The host of processor "o" on a loopback TCP port. It reads each message
// as the host does - STX, the 48-character header, FS, the fields each led
// by its id, ETX, the check character; ACK before each answer - checks it
// against its own layout table of the header and the fields, and answers
// by script: an approval or a refusal behind the 48-character reply head
// whose positions 46-48 hold the response code, or "899" with the h group
// that hands the terminal its batch and sequence numbers. A message that
// deviates is refused, never approved.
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

struct Proc69Message {
    std::string raw;       // the frame's text, without STX/ETX/check
    bool checkOk = false;
    std::string header;    // the 48 characters before the first FS
    std::vector<std::string> fields;  // the pieces after the header's FS
    // The field whose id is the given lead ("qM", "B", "H"...); empty when none.
    std::string Field(const std::string& id) const;
};

class Proc69Host {
  public:
    // code 'o', '!' or '*': the host of "!" reads a header that begins
    // with "9." and the message sequence, and a record that ends with the
    // sequence group "h"; the host of "*" reads frames that end
    // with NUL instead of ETX (its setup text asks for it), a header whose
    // places 27-38 are twelve "0", and no "R" letter or product
    // identifier.
    explicit Proc69Host(std::string merchantHeader, char code = 'o');
    ~Proc69Host();
    int port() const { return tcp_->port(); }

    // Actions, one per message:
    //   "approve:CODE"  response code "000", F group CODE, g group "APPROVED"
    //   "approve:CODE/NINE"  the same with the h group NINE behind it
    //   "decline:TEXT"  response code "051", g group TEXT
    //   "inquiry:M|X|Y"  response code "000", g group "APPROVED", then the
    //                   display groups m, x and y, each a blank and its line
    //   "resync:NINE"   response code "899", h group NINE (nine characters)
    //   "wrong-sequence" the answer to another request (a setup download part)
    //   "ack-then-approve:CODE" ACK at once, the approval 30 ms later; the
    //                   answers to messages that come meanwhile follow it
    //   and the extras of host_check.h ("silent", "ack", "garbage"...)
    void Script(const std::vector<std::string>& actions);
    void Fallback(const std::string& action);
    // Authorizations come on the terminal's debit road (link mode 2): the
    // account as the card gave it, the amount (with its cash back "C"),
    // the PIN block "b" and the track "q;" behind the fixed fields.
    void ExpectDebit() { debit_ = true; }

    std::vector<Proc69Message> Messages();
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }
    int Check(const Proc69Message& m, const std::string& name, DeviationLog& log) const;
    static Proc69Message Parse(const std::string& text);
    static std::string Answer(const std::string& action, const Proc69Message& m);

  private:
    std::string Feed(const std::string& bytes);
    std::string Take(const std::string& text, bool checkOk);
    std::string Deliver(const std::string& bytes);
    std::string merchantHeader_;
    bool debit_ = false;
    char code_ = 'o';
    // "*": the frame read up to its NUL (0 idle, 1 text, 2 check).
    int nulState_ = 0;
    std::string nulText_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::string fallback_ = "approve:000001";
    std::vector<Proc69Message> messages_;
    DeviationLog deviations_;
    FrameReader reader_;
    int bad_ = 0;
    std::unique_ptr<TcpHost> tcp_;
    // An answer held back ("ack-then-approve") and what waits behind it.
    std::mutex heldMu_;
    bool holding_ = false;
    std::string queued_;
    // Declared after the line: its pieces of work end before the line goes.
    Later later_;
};

}  // namespace peers
