#include "peers/hosts/fs_host_y_settle.h"

#include <cstdio>

#include "peers/block_host.h"

namespace peers {

namespace {

constexpr char kFsChar = 0x1C;

std::vector<std::string> Pieces(const std::string& text) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == kFsChar) {
            out.emplace_back();
        } else {
            out.back().push_back(c);
        }
    }
    return out;
}

}  // namespace

FsHostYSettle::FsHostYSettle(std::string header, int port)
    : header_(std::move(header)), tcp_([this](const std::string& in) { return Feed(in); }, port) {
    tcp_.Start();
}

FsHostYSettle::~FsHostYSettle() { tcp_.Stop(); }

void FsHostYSettle::SetBatchNumber(const std::string& n) {
    std::lock_guard<std::mutex> g(mu_);
    batch_ = n;
}
void FsHostYSettle::SetHeader(const std::string& header) {
    std::lock_guard<std::mutex> g(mu_);
    header_ = header;
}
void FsHostYSettle::RefuseHeader(bool refuse) {
    std::lock_guard<std::mutex> g(mu_);
    refuseHeader_ = refuse;
}
void FsHostYSettle::RefuseTrailer(bool refuse) {
    std::lock_guard<std::mutex> g(mu_);
    refuseTrailer_ = refuse;
}
void FsHostYSettle::SilentTrailer(bool silent) {
    std::lock_guard<std::mutex> g(mu_);
    silentTrailer_ = silent;
}
void FsHostYSettle::DeclineSales(bool decline) {
    std::lock_guard<std::mutex> g(mu_);
    declineSales_ = decline;
}
void FsHostYSettle::QueueDownload(const std::string& records) {
    std::lock_guard<std::mutex> g(mu_);
    download_.push_back(records);
}
std::vector<YHostMessage> FsHostYSettle::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}
int FsHostYSettle::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

// Called with the lock held; empty when no answer goes back.
std::string FsHostYSettle::Answer(const std::string& frame) {
    std::string text = frame;
    if (!header_.empty() && text.compare(0, header_.size(), header_) == 0) text.erase(0, header_.size());
    if (!text.empty() && text[0] == kFsChar) text.erase(0, 1);
    YHostMessage m;
    m.text = text;
    m.pieces = Pieces(text);
    std::string answer;
    if (text.compare(0, 5, " 5620") == 0) {
        m.kind = "download";
        if (download_.empty()) {
            answer = "96501";
        } else {
            const std::string next = download_.front();
            download_.pop_front();
            answer = !next.empty() && next[0] == '!' ? next.substr(1) : "96500" + next;
        }
    } else if (text.compare(0, 3, "960") == 0) {
        m.kind = "header";
        answer = refuseHeader_ ? "96505REFUSED" : "96500" + batch_;
    } else if (text.compare(0, 3, "966") == 0) {
        m.kind = "detail";
        answer = "96500";
    } else if (text.compare(0, 3, "968") == 0) {
        m.kind = "trailer";
        answer = refuseTrailer_ ? "96505BATCH OUT OF BALANCE" : "96500C BATCH " + batch_ + " CLOSED";
        if (silentTrailer_) answer.clear();
    } else {
        m.kind = "auth";
        char code[8];
        std::snprintf(code, sizeof code, "%06d", 310001 + approvals_++);
        answer = declineSales_ ? "96500ND000000" + std::string(1, kFsChar) + "DECLINED BY HOST~"
                               : "96500AA" + std::string(code) + std::string(1, kFsChar) + "REF" + code + "~";
    }
    messages_.push_back(m);
    return answer;
}

std::string FsHostYSettle::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        if (reader_.Feed(c) != FrameReader::Event::Frame) continue;
        if (!reader_.CheckOk()) {
            ++bad_;
            out.push_back(kNak);
            continue;
        }
        out.push_back(kAck);
        const std::string answer = Answer(reader_.Text());
        if (!answer.empty()) out += Frame(answer);
    }
    return out;
}

}  // namespace peers
