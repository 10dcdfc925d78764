// The host of processor "d" for single sales on a loopback TCP port. A sale
// comes as one framed message (STX, text, ETX, check character): the
// merchant's setup item, FS, the status letter of keyed card data "@", then
// the request as the exchange assembled it from the form's fields, one FS
// between two: the transaction code, the
// reference, the note, the account, the expiry (year first), the amount in
// hundredths. The host reads it with a layout table of its own, records
// every deviation, and answers by script: ACK, then a framed reply of 28
// characters:
//   1-12  the approval code (approval) or the host's text (refusal)
//   13-15 three-digit result code ("000" approves)
//   16-17 two-digit result code ("00" approves)
//   18    address-verification letter
//   19-28 the rest of a host's text longer than 12, blanks behind
// A message that deviates is declined, never approved.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"
#include "peers/tcp_host.h"

namespace peers {

class DataFileSaleHost {
  public:
    // item: the merchant's setup item the message begins with;
    // transactionCode: the code of the request as the form's group maps it.
    DataFileSaleHost(std::string item, std::string transactionCode);
    ~DataFileSaleHost();
    int port() const { return tcp_->port(); }
    void Stop();

    // One action per message:
    //   "approve:CODE"           CODE (up to 12) with "000" and "00"
    //   "decline:NNNnn:TEXT"     the three- and two-digit codes NNN and nn
    //                            with the host's TEXT
    //   "raw:TEXT"               TEXT as the whole reply
    // and the extras of host_check.h ("silent", "ack", "garbage"...). A
    // message past the script is not answered.
    void Script(const std::vector<std::string>& actions);

    std::vector<std::string> Requests();  // the frames' texts
    int BadFrames();
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }

    // The reply text to an action, without framing; empty for none.
    static std::string Reply(const std::string& action);

  private:
    std::string Feed(const std::string& bytes);
    std::string Take(const std::string& text, bool checkOk);

    std::string item_, transactionCode_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<std::string> requests_;
    int bad_ = 0;
    FrameReader reader_{4096};
    mutable DeviationLog deviations_;
    std::unique_ptr<TcpHost> tcp_;
};

}  // namespace peers
