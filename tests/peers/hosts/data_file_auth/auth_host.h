// The host of processor "l" for single authorizations on a loopback TCP
// port. A debit sale comes as one framed message (STX, text, ETX, check
// character): a 48-character header ("9.01", the merchant's setup item
// filled to 26, twelve "0", "FO03", six "0"), a blank, and seven fields
// behind a separator each. The host reads the message with a layout table
// of its own, records every deviation and answers by script: ACK, then a
// framed reply whose places 46-48 carry its code ("005" approves) and whose
// text from place 61 on is the terminal's to show. A message that deviates
// is declined, never approved.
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

class DataFileAuthHost {
  public:
    // item: the merchant's setup item the header must carry.
    explicit DataFileAuthHost(std::string item);
    ~DataFileAuthHost();
    int port() const { return tcp_->port(); }
    void Stop();

    // One action per message: "approve:TEXT", "decline:TEXT" (TEXT from
    // place 61 of the reply on), and the extras of host_check.h ("silent",
    // "ack", "garbage"...). A message past the script is not answered.
    void Script(const std::vector<std::string>& actions);

    std::vector<std::string> Requests();  // the frames' texts
    int BadFrames();
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }

    // The header every message must begin with.
    std::string Header() const;
    // Checks one message text against the table; the deviations found.
    int Check(const std::string& text, const std::string& name, DeviationLog& log) const;
    // The reply text to an action, without framing.
    std::string Reply(const std::string& action) const;

    std::string Feed(const std::string& bytes);

  private:
    std::string Take(const std::string& text, bool checkOk);

    std::string item_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<std::string> requests_;
    int bad_ = 0;
    FrameReader reader_{4096};
    mutable DeviationLog deviations_;
    std::unique_ptr<TcpHost> tcp_;
};

}  // namespace peers
