// The host of processor "W" on a loopback TCP port. It speaks the block
// protocol (STX, text, ETX, check character; ACK before each answer), reads
// each request as the host does - the header up to the first FS, the prefix
// byte (0 keyed, 1 swiped; 7 or 8 on a line marked "M"), then the fields
// joined by FS: account, expiry, amount and the amount's add-ons - and
// answers the way its script says: an approval ("APPR ", the code and a
// reference), any text as a decline, or nothing at all.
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

// One request as the host read it.
struct Proc45Request {
    std::string raw;                  // the framed text, without STX/ETX/check
    bool checkOk = false;             // the check character was right
    std::string header;               // the text before the first FS
    int prefix = -1;                  // the prefix byte, -1 when none came
    std::vector<std::string> fields;  // the FS-separated pieces after the header
    // The amount's add-ons by their lead letter ("V" verification, "T" tax,
    // "C" customer code, "I" industry, "R" recurring): the text after it.
    std::string Addon(char lead) const;
};

class Proc45Host {
  public:
    Proc45Host();
    ~Proc45Host();
    int port() const { return tcp_->port(); }

    // Script of answers, one per request in order; when it runs out the
    // fallback answers. Actions:
    //   "approve:CODE"   "APPR " + CODE + " --REF " + the request's number
    //                    (seven digits, counted from 1)
    //   "text:TEXT"      the text as it stands (a decline)
    //   "late:CODE"      the approval after the terminal stopped waiting
    //   "drop"           half an approval, then the line is hung up
    //   "silent"         no ACK and no answer
    void Script(const std::vector<std::string>& actions);
    void Fallback(const std::string& action);
    // How long a "late" answer waits before it goes on the line, on the
    // peers' time (the engine's, in a test that sets its clock).
    void LateBy(std::chrono::milliseconds after) { lateBy_ = after; }

    std::vector<Proc45Request> Requests();
    // Frames refused for a wrong check character or dropped as too long.
    int BadFrames() {
        std::lock_guard<std::mutex> g(mu_);
        return bad_;
    }
    // The deviations from the layout tables found so far; a request with
    // one is answered "LAYOUT" (no approval), never approved.
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }
    // Checks a request against the layout tables: the card request
    // (account, expiry, amount and its lettered add-ons, nothing after the
    // last field) or the PIN request (transaction code, the card data,
    // amount, the PIN block as 22 octal digits, the key part, the amount
    // again).
    static int Check(const Proc45Request& r, const std::string& name, DeviationLog& log);
    // Every byte received, as the line carried it.
    std::string Received() { return tcp_->Received(); }

    static Proc45Request Parse(const std::string& text);
    // The answer text of an action to the n-th request (from 1); empty for
    // "silent".
    static std::string Answer(const std::string& action, size_t n);

  private:
    std::string Feed(const std::string& bytes);
    std::mutex mu_;
    std::deque<std::string> script_;
    std::string fallback_ = "approve:000001";
    std::vector<Proc45Request> requests_;
    DeviationLog deviations_;
    FrameReader reader_;
    int bad_ = 0;  // frames whose check character was wrong, or too long
    std::chrono::milliseconds lateBy_{15000};
    std::unique_ptr<TcpHost> tcp_;
    Later later_;  // joined before the line goes
};

}  // namespace peers
