// The checking host of the small field-list processors "%", "1" and "6",
// of the check-verification processor "G" and of the check service "Z". Each request comes framed
// (STX, text, ETX, check character). For "%", "1" and "6" the text is the
// merchant's setup item, FS, the status letter, then the fields joined by
// FS; for "G" it is a fixed-position header and then groups, each led by its
// group code. The host reads it with a layout table of its own per
// processor code, records every deviation, never approves a deviating
// request, and answers the rest by script.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/tcp_host.h"

namespace peers {

struct SmallDeviation {
    std::string field, expected, got;
};

class SmallCheckHost {
  public:
    // code: '%', '1', '6', 'G' or 'Z'; header: the setup item before the first
    // FS ("G": the setup item of its header); transactionCode: the code text
    // the request begins with ("G": the message type of its header, e.g.
    // "0200").
    SmallCheckHost(char code, const std::string& header, const std::string& transactionCode);
    ~SmallCheckHost();
    void ServeTcp(int port = 0);
    void Stop();
    int port() const { return tcp_ ? tcp_->port() : 0; }

    // "1": the card type the request is for ("" any other, "FI", "TR").
    void ExpectCardType(const std::string& type) { cardType_ = type; }

    // "approve:CODE", "decline:TEXT", "silent", "garbage", "wrong-sequence".
    void Script(const std::vector<std::string>& actions);

    std::vector<std::string> Requests();  // the frames' texts
    std::vector<SmallDeviation> Deviations();
    std::string Feed(const std::string& bytes);

  private:
    std::string Answer(const std::string& text);
    // "G": the request read with its own table; the answer by the action.
    void CheckG(const std::string& text);
    // "Z" (and "o" on a check): the ":" list of the check service.
    void CheckZ(const std::string& text);
    std::string AnswerG(const std::string& verb, const std::string& arg);
    void Deviate(const std::string& field, const std::string& expected, const std::string& got);

    char code_;
    std::string header_, transactionCode_, cardType_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<std::string> requests_;
    std::vector<SmallDeviation> deviations_;
    // "G": the sequence numbers seen, each only once.
    std::vector<std::string> sequences_;
    FrameReader reader_{4096};
    std::unique_ptr<TcpHost> tcp_;
};

}  // namespace peers
