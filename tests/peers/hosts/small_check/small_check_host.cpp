#include "peers/hosts/small_check/small_check_host.h"

namespace peers {
namespace {

constexpr char kFs = '\x1c';

// ---- The layout table -------------------------------------------------------------------------
// Every request: setup item, FS, status letter "@" (keyed), then the fields
// of the sale form "ACT EXP AMT" behind the transaction code:
//   code    the transaction code text
//   account 12 to 19 digits
//   expiry  four digits, year first
//   amount  "%" and "6": the amount in hundredths (digits)
//           "1":         digits, the decimal point, two digits
//   "%" and "6" end with the exchange's separator before its closing call
//   (an empty last field); "1" removes it.
// Answers (plain text): "%" approves on an approval word and the code after
// it; "1" carries the code after "#"; "6" carries a 5-character code at the
// 12th place.
// ---------------------------------------------------------------------------------------------

bool Digits(const std::string& t) {
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

std::vector<std::string> SplitFs(const std::string& t) {
    std::vector<std::string> out(1);
    for (char c : t) {
        if (c == kFs)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

}  // namespace

SmallCheckHost::SmallCheckHost(char code, const std::string& header, const std::string& transactionCode)
    : code_(code), header_(header), transactionCode_(transactionCode) {}

SmallCheckHost::~SmallCheckHost() { Stop(); }

void SmallCheckHost::ServeTcp(int port) {
    tcp_ = std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); }, port);
    tcp_->Start();
}

void SmallCheckHost::Stop() {
    if (tcp_) tcp_->Stop();
}

void SmallCheckHost::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& a : actions) script_.push_back(a);
}

std::vector<std::string> SmallCheckHost::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

std::vector<SmallDeviation> SmallCheckHost::Deviations() {
    std::lock_guard<std::mutex> g(mu_);
    return deviations_;
}

void SmallCheckHost::Deviate(const std::string& field, const std::string& expected, const std::string& got) {
    deviations_.push_back({field, expected, got});
}

std::string SmallCheckHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        if (reader_.Feed(c) != FrameReader::Event::Frame) continue;
        if (!reader_.CheckOk()) {
            Deviate("frame", "the block check", reader_.Text());
            out += kNak;
            continue;
        }
        out += Answer(reader_.Text());
    }
    return out;
}

std::string SmallCheckHost::Answer(const std::string& text) {
    requests_.push_back(text);
    const size_t before = deviations_.size();
    const std::vector<std::string> f = SplitFs(text);
    const bool trailing = code_ != '1';
    const size_t expected = trailing ? 6 : 5;
    if (f[0] != header_) Deviate("header", header_, f[0]);
    if (f.size() != expected) {
        Deviate("field count", std::to_string(expected), std::to_string(f.size()));
    } else {
        if (f[1].empty() || f[1][0] != '@') Deviate("status letter", "@", f[1].substr(0, 1));
        const std::string codeText = f[1].empty() ? std::string() : f[1].substr(1);
        if (codeText != transactionCode_) Deviate("code", transactionCode_, codeText);
        if (f[2].size() < 12 || f[2].size() > 19 || !Digits(f[2])) Deviate("account", "12 to 19 digits", f[2]);
        if (f[3].size() != 4 || !Digits(f[3])) Deviate("expiry", "four digits", f[3]);
        const std::string& a = f[4];
        if (code_ == '1') {
            if (a.size() < 4 || a[a.size() - 3] != '.' || !Digits(a.substr(0, a.size() - 3)) ||
                !Digits(a.substr(a.size() - 2)))
                Deviate("amount", "digits, \".\", two digits", a);
        } else if (!Digits(a)) {
            Deviate("amount", "digits (hundredths)", a);
        }
        if (trailing && !f[5].empty()) Deviate("closing", "empty", f[5]);
    }
    std::string action = "approve:000001";
    if (!script_.empty()) {
        action = script_.front();
        script_.pop_front();
    }
    if (deviations_.size() != before) action = "decline:DECLINED LAYOUT";
    const std::string verb = action.substr(0, action.find(':'));
    const std::string arg = action.find(':') == std::string::npos ? std::string() : action.substr(action.find(':') + 1);
    std::string reply;
    if (verb == "silent") return std::string();
    if (verb == "approve") {
        if (code_ == '%') reply = "APPROVED " + arg;
        else if (code_ == '1') reply = "APPROVAL # " + arg;
        else reply = "APPROVED   " + (arg + "00000").substr(0, 5) + " REF";
    } else if (verb == "garbage") {
        reply = std::string("\x01", 1);
    } else if (verb == "wrong-sequence") {
        reply = "BATCH 0002 TOTAL 155.25";
    } else {
        reply = arg;
    }
    return std::string(1, kAck) + Frame(reply);
}

}  // namespace peers
