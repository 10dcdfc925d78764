// The host of processor "T" on a loopback TCP port. It speaks the block
// protocol (STX, text, ETX, check character; ACK before each answer), reads
// each request as the host does - the header up to the first FS, then the
// request fields joined by FS, or the 68-character fixed record - and
// answers it the way its script says: an approval or a decline as a field
// reply ("APPROVED " and the code) or as a fixed reply ("405", a result
// digit, the code, and the request's account and sequence number echoed at
// their places), any text, or nothing at all.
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
struct Proc42Request {
    std::string raw;                  // the framed text, without STX/ETX/check
    bool checkOk = false;             // the check character was right
    std::string header;               // the text before the first FS
    std::vector<std::string> fields;  // the FS-separated pieces after the header
    char prefix = 0;                  // '@' keyed, 'A' swiped or identified; 0 none
    // The fixed record's parts (when the first field is 68 characters long).
    bool fixed = false;
    std::string account;   // the 24 zero-padded account digits
    std::string amount;    // six digits, hundredths
    std::string sequence;  // four digits
    std::string expiry;    // as YYMM
    // A settlement record: the text begins with its record type ("93", "96",
    // "97") and FS, with neither header nor prefix.
    bool settlement = false;
};

class Proc42Host {
  public:
    Proc42Host();
    ~Proc42Host();
    int port() const { return tcp_->port(); }

    // Script of answers, one per request in order; when it runs out the
    // fallback answers. Actions:
    //   "approve:CODE"        "APPROVED " + CODE
    //   "decline:TEXT"        the text as it stands
    //   "fixed-approve:CODE"  a fixed reply "4050" with CODE, account and sequence
    //   "fixed-decline:D"     a fixed reply "405" + D
    //   "text:TEXT"           the text as it stands
    //   "late:CODE"      the approval after the terminal stopped waiting
    //   "drop"           half an approval, then the line is hung up
    //   "silent"              no ACK and no answer
    void Script(const std::vector<std::string>& actions);
    void Fallback(const std::string& action);
    // How long a "late" answer waits before it goes on the line, on the
    // peers' time (the engine's, in a test that sets its clock).
    void LateBy(std::chrono::milliseconds after) { lateBy_ = after; }

    std::vector<Proc42Request> Requests();
    // Frames refused for a wrong check character or dropped as too long.
    int BadFrames() {
        std::lock_guard<std::mutex> g(mu_);
        return bad_;
    }
    // The deviations from the layout tables found so far; a request with
    // one is answered "LAYOUT" (no approval word), never approved.
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }
    // Checks an authorization against the layout tables: the field record
    // (account, expiry, the amount in eight places, the merchant's 18
    // characters, nothing after its last field) or the 68-character fixed
    // record with the merchant's 18 characters behind it.
    static int Check(const Proc42Request& r, const std::string& name, DeviationLog& log);
    // Every byte received, as the line carried it.
    std::string Received() { return tcp_->Received(); }

    // Reads one framed text the way the host does (exposed for the peer's
    // own use by hand and for the tests' checks).
    static Proc42Request Parse(const std::string& text);
    // The answer text of an action to a request; empty for "silent".
    static std::string Answer(const std::string& action, const Proc42Request& r);

  private:
    std::string Feed(const std::string& bytes);
    std::mutex mu_;
    std::deque<std::string> script_;
    std::string fallback_ = "approve:000001";
    std::vector<Proc42Request> requests_;
    DeviationLog deviations_;
    FrameReader reader_;
    int bad_ = 0;  // frames whose check character was wrong, or too long
    std::chrono::milliseconds lateBy_{15000};
    std::unique_ptr<TcpHost> tcp_;
    Later later_;  // joined before the line goes
};

}  // namespace peers
