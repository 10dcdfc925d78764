// The authorization host of processors "A" and "9" on a loopback TCP port.
// It reads each message as the host does - STX, the merchant's header and
// FS, the one-letter status field ("@", "A", "B" or "C"), the request
// fields joined by FS (account, expiry as year and month, the amount in
// display form, nothing after the amount), the closing FS, ETX and the
// check character; ACK before each answer - checks it against its own
// table and answers by script with the host's short reply: "0" and the
// six-character approval code, a refusal whose first character is "5", or
// a free text. A message that deviates is refused, never approved. The
// settlement file comes on the same line as a transfer wrapped in control
// records, taken by the transfer's far end (batch_file_transfer.h).
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/batch_file/batch_file_transfer.h"
#include "peers/hosts/host_check.h"
#include "peers/tcp_host.h"

namespace peers {

struct BatchFileAuthMessage {
    std::string raw;  // the frame's text, without STX/ETX/check
    bool checkOk = false;
};

class BatchFileAuthHost {
  public:
    explicit BatchFileAuthHost(std::string merchantHeader);
    ~BatchFileAuthHost();
    int port() const { return tcp_->port(); }

    // Actions, one per message:
    //   "approve:CODE"  "0" and the six-character code
    //   "refer:CODE"    " " and the code (a referral: refused)
    //   "decline:TEXT"  "5" and six characters of TEXT
    //   "text:TEXT"     the free text as it stands
    //   and the extras of host_check.h ("silent", "ack", "garbage"...)
    void Script(const std::vector<std::string>& actions);
    std::vector<BatchFileAuthMessage> Messages();
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }
    // Checks one message's text against the table; the deviations found.
    int Check(const std::string& text, const std::string& name, DeviationLog& log) const;
    static std::string Answer(const std::string& action);
    // The transfer's far end: silent (it takes the bytes and never
    // answers), the file it took last, whether that transfer came complete.
    void TransferSilent(bool silent);
    // The reply file the host sends a terminal that asks to receive.
    void TransferReply(const std::string& bytes);
    std::string TransferredFile();
    std::string TransferAnnounced();
    bool TransferComplete();

  private:
    std::string Feed(const std::string& bytes);
    std::string Take(const std::string& text, bool checkOk);
    std::string merchantHeader_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<BatchFileAuthMessage> messages_;
    DeviationLog deviations_;
    BatchFileTransfer transfer_{deviations_};
    // An authorization frame in progress (0 none, 1 text, 2 the check
    // character next): its bytes are no transfer's.
    int frameState_ = 0;
    FrameReader reader_;
    int bad_ = 0;
    std::unique_ptr<TcpHost> tcp_;
};

}  // namespace peers
