// The checking host of the EDS processor "H". Each request comes framed
// (STX, text, ETX, check character); the text is ".E00001.", the
// merchant's setup item, FS, the status letter, then the record of
// FS-separated fields. The host reads it with a layout table of its own,
// records every deviation, never approves a deviating request, and answers
// the rest by script with free texts that carry labelled values.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/tcp_host.h"

namespace peers {

struct EdsDeviation {
    std::string field, expected, got;
};

class EdsHost {
  public:
    explicit EdsHost(const std::string& header);
    ~EdsHost();
    void ServeTcp(int port = 0);
    void Stop();
    int port() const { return tcp_ ? tcp_->port() : 0; }

    // "approve:CODE" (an approval with code and reference "A1234567"),
    // "reply:TEXT", "silent", "garbage".
    void Script(const std::vector<std::string>& actions);
    // The CVV2 the sale carries ("" none).
    void ExpectCvv(const std::string& cvv) { cvv_ = cvv; }

    std::vector<std::string> Requests();  // the frames' texts
    std::vector<EdsDeviation> Deviations();
    std::string Feed(const std::string& bytes);

  private:
    std::string Answer(const std::string& text);
    void CheckSale(const std::vector<std::string>& f);
    void Deviate(const std::string& field, const std::string& expected, const std::string& got);

    std::string header_, cvv_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<std::string> requests_;
    std::vector<EdsDeviation> deviations_;
    std::vector<std::string> sequences_;
    FrameReader reader_{4096};
    std::unique_ptr<TcpHost> tcp_;
};

}  // namespace peers
