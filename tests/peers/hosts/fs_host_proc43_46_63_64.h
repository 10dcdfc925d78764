// The checking host of the small field-separated processors "U", "X", "i"
// and "j", and of code "S"'s TCP hosts (a check), on a loopback TCP port. Each request comes framed
// STX, text, ETX, check character; the text is the merchant's setup item, FS, the status group of
// the processor, then the fields of the sale form (account, expiry, amount) in the processor's own
// layout. The host reads it with a layout table of its own per processor code (and, for "U", per
// card type), records every deviation, never approves a deviating request, and answers the rest by
// script.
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

class SmallFsCodesHost {
  public:
    // code: 'U', 'X', 'i', 'j' or 'S'; setupItem: the text before the first FS;
    // body: the transaction code of the processor's sale group.
    SmallFsCodesHost(char code, std::string setupItem, std::string body);
    ~SmallFsCodesHost();
    void ServeTcp(int port = 0);
    void Stop();
    int port() const { return tcp_ ? tcp_->port() : 0; }

    // "U": the card type of the account ("MO", "PL", "OC", or "" for any
    // other). "X": the request code ("C1", or "GO" with its lead group).
    void ExpectCardType(const std::string& type) { cardType_ = type; }
    void ExpectRequestCode(const std::string& code) { requestCode_ = code; }
    // "i": the card was swiped (track 2 in the account's place, swipe
    // indicator "2").
    void ExpectSwiped(bool swiped) { swiped_ = swiped; }

    // "approve:CODE", "decline:TEXT", "reply:TEXT" (the text as it stands)
    // and the extras of host_check.h ("silent", "garbage"...).
    void Script(const std::vector<std::string>& actions);

    std::vector<std::string> Requests();
    int Deviations() const { return log_.Count(); }
    std::string DeviationText() const { return log_.Shown(); }
    std::string Feed(const std::string& bytes);

    // The layout check of one request's text, without the line; returns
    // the number of deviations it added to log.
    int Check(const std::string& text, DeviationLog& log) const;
    // The reply text of an action for this processor.
    std::string Reply(const std::string& verb, const std::string& arg) const;

  private:
    std::string Take(const std::string& text, bool checkOk);

    char code_;
    std::string setupItem_, body_, cardType_, requestCode_ = "C1";
    bool swiped_ = false;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<std::string> requests_;
    DeviationLog log_;
    FrameReader reader_{4096};
    int badFrames_ = 0;
    std::unique_ptr<TcpHost> tcp_;
};

}  // namespace peers
