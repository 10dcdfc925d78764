// The host of processor "Y" for settlement and the setup download, on a
// loopback TCP port with the block protocol (STX, text, ETX, check
// character; ACK before each answer). It cuts every message into its
// FS-separated pieces and answers it by kind: the batch header with the
// batch number, details with acceptance, the trailer with the close of the
// batch (or a refusal, as the test asks), download requests with the
// answers the test queued, and authorizations with an approval or decline.
//
// It checks every settlement and download message against layout tables of
// its own, written from the module's record tables (the header record, the
// detail record's fixed part, the trailer, the download request); a
// message that deviates is refused ("96505LAYOUT"), never accepted.
#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"
#include "peers/tcp_host.h"

namespace peers {

// One message as the host read it.
struct Proc47HostMessage {
    std::string kind;  // "header", "detail", "trailer", "download", "auth"
    std::string raw;   // the frame's text as it came
    std::string text;  // the message behind the merchant's host header
    std::vector<std::string> pieces;  // text cut at every FS
};

class FsHostProc47Settle {
  public:
    // `header` is the merchant's host header that leads every message.
    explicit FsHostProc47Settle(std::string header, int port = 0);
    ~FsHostProc47Settle();
    int port() const { return tcp_.port(); }

    void SetBatchNumber(const std::string& n);  // five characters
    void RefuseHeader(bool refuse);
    void RefuseTrailer(bool refuse);
    // The trailer is taken (ACK) and the batch closed, but no answer follows.
    void SilentTrailer(bool silent);
    void DeclineSales(bool decline);
    // Answers to the download requests, one per request, in turn (each the
    // text behind the status "96500", or a whole answer when it begins
    // with "!").
    void QueueDownload(const std::string& records);

    // The merchant's host header, once the engine has read its setup.
    void SetHeader(const std::string& header);

    std::vector<Proc47HostMessage> Messages();
    int BadFrames();
    // The deviations from the layout tables found so far.
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }
    // Checks a settlement or download message (the text behind the host
    // header) against the layout tables; the deviations found.
    static int Check(const Proc47HostMessage& m, const std::string& name, DeviationLog& log);

  private:
    std::string Answer(const std::string& frame);  // with the lock held
    std::string Feed(const std::string& bytes);

    std::string header_;
    std::mutex mu_;
    std::string batch_ = "B0042";
    bool refuseHeader_ = false, refuseTrailer_ = false, silentTrailer_ = false, declineSales_ = false;
    std::deque<std::string> download_;
    std::vector<Proc47HostMessage> messages_;
    int approvals_ = 0;
    int bad_ = 0;
    FrameReader reader_;
    DeviationLog deviations_;
    TcpHost tcp_;
};

}  // namespace peers
