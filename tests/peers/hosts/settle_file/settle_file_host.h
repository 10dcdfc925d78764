// The host of processor "p" on a loopback TCP port: the keyed sales of its
// standard merchants and the settlement message that goes to it while the
// terminal writes its settlement file. Each message comes framed (STX,
// text, ETX, check character); the host reads the text with a layout table
// of its own per kind, records every deviation, and answers by script: ACK,
// then a framed reply whose first character "1" approves (takes) and "0"
// declines (refuses). A message that deviates is declined, never approved.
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

class SettleFileHost {
  public:
    explicit SettleFileHost(std::string item);
    // The host item of the merchant entry whose sales are private-label
    // sales: a message under this header is read by the private-label table.
    void PrivateLabelItem(std::string item);
    ~SettleFileHost();
    int port() const { return tcp_->port(); }
    void Stop();

    // One action per message: "take:CODE" (the settlement taken, CODE
    // behind the word), "refuse:TEXT", "approve:CODE" and "decline:TEXT"
    // (a sale's answer, the text from place 17 on), "plapprove:CODE" (a
    // private-label approval, its five-character code in places 6-10), and the extras of host_check.h
    // ("silent", "ack", "garbage"...). A message past the script is not
    // answered.
    void Script(const std::vector<std::string>& actions);

    std::vector<std::string> Requests();  // the frames' texts
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }

    // Checks one message text against its table; the deviations found.
    int Check(const std::string& text, const std::string& name, DeviationLog& log) const;
    // The reply text to an action, without framing.
    static std::string Reply(const std::string& action);

    std::string Feed(const std::string& bytes);

  private:
    std::string Take(const std::string& text, bool checkOk);

    int CheckPrivateLabel(const std::string& text, const std::string& name, DeviationLog& log) const;

    std::string item_;
    std::string privateItem_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<std::string> requests_;
    int bad_ = 0;
    FrameReader reader_{4096};
    mutable DeviationLog deviations_;
    std::unique_ptr<TcpHost> tcp_;
};

}  // namespace peers
