// The host of processor "D" on a loopback TCP port. Each message comes
// framed (STX, text, ETX, check character); the host reads it with a layout
// table of its own per message kind, chosen by the transaction code behind
// the merchant's host item and FS:
// - the keyed credit sale (link mode 1), the terminal's field list: the
//   account, the expiry (month first) and the amount (two decimals), each
//   after FS, and nothing after the amount;
// - the debit sale (link mode 2): the amount field of seven digits, the
//   time (HHMMSS) and the tip in six digits, then the card's track, the PIN
//   block and "1", each after FS.
// It records every deviation and answers by script; a message that
// deviates is declined, never approved. A credit sale is answered in words:
// "completed" and the approval code for an approval, any other text for a
// refusal; a debit sale's approval begins "01".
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
    // item, code: the merchant's host item and the transaction code of a
    // credit sale; debitItem, debitCode: the debit entry's host item and the
    // transaction code of a debit sale (empty: the host takes none).
    SettleFileDHost(std::string item, std::string code, std::string debitItem = "",
                    std::string debitCode = "");
    ~SettleFileDHost();
    int port() const { return tcp_->port(); }
    void Stop();

    // One action per message: "approve:CODE" ("completed CODE", a debit
    // sale's "01 CODE"),
    // "reply:TEXT" (the text as it stands), and the extras of host_check.h
    // ("silent", "ack", "garbage"...). A message past the script is not
    // answered.
    void Script(const std::vector<std::string>& actions);

    std::vector<std::string> Requests();  // the frames' texts
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }

    // Checks one sale against the table of its kind; the deviations found.
    int Check(const std::string& text, const std::string& name, DeviationLog& log) const;
    // Whether a message is a debit sale, by its host item and transaction
    // code.
    bool IsDebit(const std::string& text) const;

    std::string Feed(const std::string& bytes);

  private:
    std::string Take(const std::string& text, bool checkOk);

    int CheckDebit(const std::vector<std::string>& f, const std::string& name,
                   DeviationLog& log) const;

    std::string item_;
    std::string code_;
    std::string debitItem_;
    std::string debitCode_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<std::string> requests_;
    int bad_ = 0;
    FrameReader reader_{4096};
    mutable DeviationLog deviations_;
    std::unique_ptr<TcpHost> tcp_;
};

}  // namespace peers
