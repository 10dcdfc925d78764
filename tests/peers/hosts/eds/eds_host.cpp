#include "peers/hosts/eds/eds_host.h"

namespace peers {
namespace {

constexpr char kFs = '\x1c';

// ---- The layout table ---------------------------------------------------------------------------
// Lead-in ".E00001.", the setup item, FS, the status letter ("@" keyed, "A"
// card read; two places on, "B" or "C", when the line is kept), then the
// record of a sale (type 1, retail, keyed, no address fields), split at FS:
//   0  transaction code     two digits
//   1  account              12 to 19 digits
//   2  expiry               four digits, month first
//   3  amount               the amount in hundredths (digits)
//   4                       "0"
//   5  sequence             six digits, never one seen before
//   6  software group       "@*NVX07001", date MMDDYYYY, time HHMMSS, "MBERA#"
//   7  purchase group       " " (retail)
//   8  CVV2 group           "310" + 4 blanks (none, "BBBB"), "312" + 4 blanks
//                           ("IIII"), "319" + 4 blanks ("NNNN"), "311" + four
//                           characters, or "311", a blank and the value
//   9  blank group          " "
//   10 descriptor           "51" + "26110166414010106" (retail, keyed)
//   11                      empty (the amount block ends with FS)
//   12                      empty (the exchange's FS before its closing call)
// Answers (free text): an approval begins "APPROVAL", its code follows the
// label; the reference follows "REFERENCE#".
// -------------------------------------------------------------------------------------------------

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

EdsHost::EdsHost(const std::string& header) : header_(header) {}

EdsHost::~EdsHost() { Stop(); }

void EdsHost::ServeTcp(int port) {
    tcp_ = std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); }, port);
    tcp_->Start();
}

void EdsHost::Stop() {
    if (tcp_) tcp_->Stop();
}

void EdsHost::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& a : actions) script_.push_back(a);
}

std::vector<std::string> EdsHost::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

std::vector<EdsDeviation> EdsHost::Deviations() {
    std::lock_guard<std::mutex> g(mu_);
    return deviations_;
}

void EdsHost::Deviate(const std::string& field, const std::string& expected, const std::string& got) {
    deviations_.push_back({field, expected, got});
}

std::string EdsHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        if (reader_.Feed(c) != FrameReader::Event::Frame) continue;
        if (!reader_.CheckOk()) {
            Deviate("check character", "the block check", reader_.Text());
            out += kNak;
            continue;
        }
        out += Answer(reader_.Text());
    }
    return out;
}

void EdsHost::CheckSale(const std::vector<std::string>& f) {
    if (f.size() != 13) {
        Deviate("field count", "13", std::to_string(f.size()));
        return;
    }
    if (f[0].size() != 2 || !Digits(f[0])) Deviate("transaction code", "two digits", f[0]);
    if (f[1].size() < 12 || f[1].size() > 19 || !Digits(f[1])) Deviate("account", "12 to 19 digits", f[1]);
    if (f[2].size() != 4 || !Digits(f[2]) || f[2].substr(0, 2) < "01" || f[2].substr(0, 2) > "12")
        Deviate("expiry", "four digits, month first", f[2]);
    if (!Digits(f[3])) Deviate("amount", "digits (hundredths)", f[3]);
    if (f[4] != "0") Deviate("amount group 2", "0", f[4]);
    if (f[5].size() != 6 || !Digits(f[5])) {
        Deviate("sequence", "six digits", f[5]);
    } else {
        for (const auto& seen : sequences_)
            if (seen == f[5]) Deviate("sequence", "one not seen before", f[5]);
        sequences_.push_back(f[5]);
    }
    const std::string& sw = f[6];
    if (sw.size() != 30 || sw.compare(0, 10, "@*NVX07001") != 0 || !Digits(sw.substr(10, 14)) ||
        sw.compare(24, 6, "MBERA#") != 0)
        Deviate("software group", "\"@*NVX07001\" MMDDYYYY HHMMSS \"MBERA#\"", sw);
    if (f[7] != " ") Deviate("purchase group", "one blank", f[7]);
    std::string cvv = "311" + (cvv_.size() == 4 ? cvv_ : " " + cvv_);
    if (cvv_.empty() || cvv_ == "BBBB") cvv = "310    ";
    else if (cvv_ == "IIII") cvv = "312    ";
    else if (cvv_ == "NNNN") cvv = "319    ";
    if (f[8] != cvv) Deviate("CVV2 group", cvv, f[8]);
    if (f[9] != " ") Deviate("blank group", "one blank", f[9]);
    if (f[10] != "5126110166414010106") Deviate("descriptor", "5126110166414010106", f[10]);
    if (!f[11].empty()) Deviate("amount block end", "empty", f[11]);
    if (!f[12].empty()) Deviate("record end", "empty", f[12]);
}

std::string EdsHost::Answer(const std::string& text) {
    requests_.push_back(text);
    const size_t before = deviations_.size();
    const std::string lead = ".E00001." + header_ + kFs;
    if (text.compare(0, lead.size(), lead) != 0) {
        Deviate("lead-in and header", lead, text.substr(0, lead.size()));
    } else {
        const std::string rest = text.substr(lead.size());
        const char letter = rest.empty() ? '\0' : rest[0];
        if (letter != '@' && letter != 'B') Deviate("status letter", "@ or B (keyed)", rest.substr(0, 1));
        CheckSale(SplitFs(rest.empty() ? rest : rest.substr(1)));
    }
    std::string action = "approve:000001";
    if (!script_.empty()) {
        action = script_.front();
        script_.pop_front();
    }
    if (deviations_.size() != before) action = "reply:DECLINED LAYOUT";
    const size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    if (verb == "silent") return std::string();
    std::string reply = arg;
    if (verb == "approve") reply = "APPROVAL " + arg + " REFERENCE#  A1234567";
    else if (verb == "garbage") reply = std::string("\x01", 1);
    return std::string(1, kAck) + Frame(reply);
}

}  // namespace peers
