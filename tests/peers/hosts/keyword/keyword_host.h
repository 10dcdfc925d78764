// The checking host of the keyword-reply processor "M" and of its front
// ends "B" and "m". Each request comes framed (STX, text, ETX, check
// character); the text is the merchant's setup item, FS, the card-entry
// byte, then the record of FS-separated fields. The host reads it with a
// layout table of its own per message kind, records every deviation, never
// approves a deviating request, and answers the rest by script with free
// texts that carry keywords.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/socat_pty.h"
#include "peers/tcp_host.h"

namespace peers {

struct KeywordDeviation {
    std::string message, field, expected, got;
};

struct KeywordMessage {
    std::string kind;  // "sale", "follow-up", "debit", "settle-header", "settle-close", "unknown"
    std::string text;  // the frame's text
};

class KeywordHost {
  public:
    // code: 'M' (also 'm' on an authorization) or 'B'; header: the setup
    // item before the first FS.
    KeywordHost(char code, const std::string& header);
    ~KeywordHost();
    void ServeTcp(int port = 0);
    // Serves the device path of a serial line (one end of a socat pair);
    // false when the device cannot be opened.
    bool ServeDevice(const std::string& path);
    void Stop();
    int port() const { return tcp_ ? tcp_->port() : 0; }

    // "reply:TEXT" (the answer as the host words it), "silent", "garbage",
    // "wrong-sequence" (the balance answer of another request).
    void Script(const std::vector<std::string>& actions);
    // The card-verification value the sale carries ("" none); the host
    // checks the indicator and value places by it.
    void ExpectCvv(const std::string& cvv) { cvv_ = cvv; }
    // The amount element the sale must carry in hundredths ("" any digits):
    // what the cardholder pays, a tip included.
    void ExpectAmount(const std::string& amount) { amount_ = amount; }
    // The merchant's industry class is 2 (mail order, web): the sale carries
    // no industry indicator and ends with the addendum code.
    void ExpectMailOrder() { mailOrder_ = true; }
    // A lodging authorization of type 2 ("C7", industry class 5) without the
    // address check: the amount block carries the stay's flag and summary
    // total, the closing part starts with two FS.
    void ExpectStayAuthorization() { stay_ = true; }

    std::vector<KeywordMessage> Messages();
    std::vector<KeywordDeviation> Deviations();
    std::string Feed(const std::string& bytes);

  private:
    std::string Answer(const std::string& text);
    void CheckSale(const std::vector<std::string>& f, const std::string& code = "01");
    void CheckAddressSale(const std::vector<std::string>& f);
    void CheckExpiry(const std::string& e);
    void CheckSecondAmountSale(const std::vector<std::string>& f);
    void CheckAmount(const std::string& a);
    void CheckClassSale(const std::vector<std::string>& f);
    void CheckLodgingSale(const std::vector<std::string>& f);
    void CheckStayAuthorization(const std::vector<std::string>& f);
    void CheckCvv(const std::vector<std::string>& f, size_t at);
    void CheckCardReadSale(const std::vector<std::string>& f);
    void CheckSequence(const std::string& field);
    void CheckFollowUp(const std::string& record);
    void CheckDebit(const std::vector<std::string>& f);
    void CheckSettleHeader(const std::vector<std::string>& f);
    void Deviate(const std::string& field, const std::string& expected, const std::string& got);

    char code_;
    std::string header_, cvv_, amount_;
    bool mailOrder_ = false;
    bool stay_ = false;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<KeywordMessage> messages_;
    std::vector<KeywordDeviation> deviations_;
    std::vector<std::string> sequences_;
    // The reference and counter of the last answer that carried a counter:
    // a follow-up "50" must carry them, the counter one lower.
    std::string lastReference_;
    int lastCounter_ = -1;
    std::string current_;
    FrameReader reader_{4096};
    std::unique_ptr<TcpHost> tcp_;
    std::unique_ptr<LinePeer> line_;
};

}  // namespace peers
