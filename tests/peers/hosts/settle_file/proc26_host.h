// The host of processor "D" on a loopback TCP port (link mode 1): the keyed
// sale as the terminal's field list. Each message comes framed (STX, text,
// ETX, check character); the host reads it with its own layout table, the
// merchant's host item and FS, the transaction code, then the account, the expiry (month first) and the amount (two decimals),
// each after FS, and nothing after the amount. It records every deviation
// and answers by script; a message that deviates is declined, never
// approved. Its answer is words: "completed" and the approval code for an
// approval, any other text for a refusal.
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

class SettleFileDHost {
  public:
    SettleFileDHost(std::string item, std::string code);
    ~SettleFileDHost();
    int port() const { return tcp_->port(); }
    void Stop();

    // One action per message: "approve:CODE" ("completed CODE"),
    // "reply:TEXT" (the text as it stands), and the extras of host_check.h
    // ("silent", "ack", "garbage"...). A message past the script is not
    // answered.
    void Script(const std::vector<std::string>& actions);

    std::vector<std::string> Requests();  // the frames' texts
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }

    // Checks one sale against the table; the deviations found.
    int Check(const std::string& text, const std::string& name, DeviationLog& log) const;

    std::string Feed(const std::string& bytes);

  private:
    std::string Take(const std::string& text, bool checkOk);

    std::string item_;
    std::string code_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<std::string> requests_;
    int bad_ = 0;
    FrameReader reader_{4096};
    mutable DeviationLog deviations_;
    std::unique_ptr<TcpHost> tcp_;
};

}  // namespace peers
