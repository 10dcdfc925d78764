// The host of processor "Y" behind an X.25 PAD, for the merchants whose
// network address chooses the host's fixed X layout. Their requests come
// unframed: the message header (time, sequence number, the merchant's
// setup characters, the merchant's number and "12", the host header from
// its fourth character, ten reference digits), then the record in fixed
// places, ending with the "#"-enclosed group text. The host reads a message
// up to its second "#", checks it against its own layout table and answers
// unframed as well, with a reply that repeats the first twelve characters of
// the header and carries its answer letter at place 52: "A" approved, "D"
// declined. A message with a deviation is declined, never approved.
#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "peers/hosts/host_check.h"

namespace peers {

// One X-layout request as the host read it.
struct FsProc47XRequest {
    std::string text;      // the message as received
    std::string time;      // header places 1-6
    std::string sequence;  // header places 7-12
    std::string account;   // record places 1-19
    std::string amount;    // the amount's seven places
    std::string groups;    // the text between the two "#"
};

class FsHostProc47X {
  public:
    // hostHeader: the merchant's host header (section-4 item); v: the ten
    // reference digits the merchant's industry sends.
    FsHostProc47X(std::string hostHeader, std::string merchantChars, std::string reference);

    // One action per request, in order; without one the host approves.
    //   "approve:CODE"  "A" and the six-character approval code
    //   "decline"       "D" and eight zeros
    //   "silent"        no answer at all
    void Script(const std::vector<std::string>& actions);

    // How long the host takes to answer a request (its reply never
    // overtakes the terminal's last byte on a slow line).
    void TurnaroundMs(int ms) { turnaroundMs_ = ms; }

    // Bytes from the PAD in, bytes back to it out.
    std::string Feed(const std::string& bytes);

    std::vector<FsProc47XRequest> Requests();
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }

    // Reads and checks one whole message; the deviations go to log.
    FsProc47XRequest Check(const std::string& text, const std::string& name,
                           DeviationLog& log) const;
    // The reply text to a request.
    static std::string Reply(const std::string& action, const FsProc47XRequest& r);

  private:
    std::string header_, merchantChars_, reference_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::string pending_;  // bytes of a message still coming
    std::vector<FsProc47XRequest> requests_;
    DeviationLog deviations_;
    int turnaroundMs_ = 150;
};

}  // namespace peers
