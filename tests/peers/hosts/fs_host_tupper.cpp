#include "peers/hosts/fs_host_tupper.h"

#include "peers/block_host.h"

namespace peers {
namespace {

constexpr char kFs = '\x1c';
constexpr size_t kFixedLength = 68;
constexpr size_t kMaxFrame = 4096;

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

std::string Part(const std::string& t, size_t pos1, size_t n) {
    return pos1 - 1 < t.size() ? t.substr(pos1 - 1, n) : std::string();
}

// Puts t into v at 1-based position pos, growing v with blanks.
void PutAt(std::string& v, size_t pos1, const std::string& t) {
    if (v.size() < pos1 - 1 + t.size()) v.resize(pos1 - 1 + t.size(), ' ');
    v.replace(pos1 - 1, t.size(), t);
}

}  // namespace

TUpperHost::TUpperHost()
    : reader_(kMaxFrame),
      tcp_(std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); })) {
    tcp_->Start();
}

TUpperHost::~TUpperHost() { tcp_->Stop(); }

void TUpperHost::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

void TUpperHost::Fallback(const std::string& action) {
    std::lock_guard<std::mutex> g(mu_);
    fallback_ = action;
}

std::vector<TUpperRequest> TUpperHost::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

TUpperRequest TUpperHost::Parse(const std::string& text) {
    TUpperRequest r;
    r.raw = text;
    const std::vector<std::string> pieces = SplitFs(text);
    const std::string& first = pieces[0];
    if (pieces.size() > 1 && (first == "93" || first == "96" || first == "97")) {
        r.settlement = true;
        r.fields.assign(pieces.begin() + 1, pieces.end());
        return r;
    }
    r.header = first;
    r.fields.assign(pieces.begin() + 1, pieces.end());
    if (r.fields.empty()) return r;
    std::string& lead = r.fields[0];
    if (lead.size() == kFixedLength && lead[0] == ' ') {
        r.fixed = true;
        r.account = Part(lead, 8, 24);
        r.amount = Part(lead, 32, 6);
        r.sequence = Part(lead, 46, 4);
        r.expiry = Part(lead, 61, 4);
    } else if (!lead.empty() && (lead[0] == '@' || lead[0] == 'A')) {
        r.prefix = lead[0];
        lead.erase(0, 1);
    }
    return r;
}

std::string TUpperHost::Answer(const std::string& action, const TUpperRequest& r) {
    const size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    if (verb == "approve") return "APPROVED " + arg;
    if (verb == "decline" || verb == "text") return arg;
    if (verb == "fixed-approve" || verb == "fixed-decline") {
        std::string reply = verb == "fixed-approve" ? "4050" + arg : "405" + arg;
        PutAt(reply, 11, r.account);
        PutAt(reply, 48, r.sequence);
        PutAt(reply, 80, " ");
        return reply;
    }
    return std::string();
}

std::string TUpperHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        if (reader_.Feed(c) == FrameReader::Event::Frame) {
            TUpperRequest r = Parse(reader_.Text());
            r.checkOk = reader_.CheckOk();
            requests_.push_back(r);
            if (!r.checkOk) {
                out += kNak;
                continue;
            }
            std::string action = fallback_;
            if (!script_.empty()) {
                action = script_.front();
                script_.pop_front();
            }
            if (action == "silent") continue;
            out += kAck;
            out += Frame(Answer(action, r));
        }
    }
    return out;
}

}  // namespace peers
