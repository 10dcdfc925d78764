#include "peers/hosts/fs_host_proc45.h"

#include <cstdio>

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"

namespace peers {
namespace {

constexpr char kFs = '\x1c';
constexpr size_t kMaxFrame = 4096;
// The add-ons follow the account, expiry and amount.
constexpr size_t kFirstAddon = 3;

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

std::string Proc45Request::Addon(char lead) const {
    for (size_t i = kFirstAddon; i < fields.size(); ++i)
        if (!fields[i].empty() && fields[i][0] == lead) return fields[i].substr(1);
    return std::string();
}

Proc45Host::Proc45Host()
    : reader_(kMaxFrame),
      tcp_(std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); })) {
    tcp_->Start();
}

Proc45Host::~Proc45Host() { tcp_->Stop(); }

void Proc45Host::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

void Proc45Host::Fallback(const std::string& action) {
    std::lock_guard<std::mutex> g(mu_);
    fallback_ = action;
}

std::vector<Proc45Request> Proc45Host::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

int Proc45Host::Check(const Proc45Request& r, const std::string& name, DeviationLog& log) {
    const int before = log.Count();
    const std::vector<std::string>& f = r.fields;
    if (f.size() >= 5 && f[3].size() == 22 &&
        f[3].find_first_not_of("01234567") == std::string::npos) {
        // The PIN request: the card data of the debit (the account, or
        // track 2 as the card gave it), amount, octal block, key part, and
        // behind them the amount again (or the further amount).
        CheckField({"card data", 12, 40, kDigitChars + "=", ""}, f[1], name, log);
        CheckField({"amount", 1, 12, kAmountChars, ""}, f[2], name, log);
        CheckField({"key part", 20, 40, kAlnumChars, ""}, f[4], name, log);
        if (f.size() > 5) CheckField({"second amount", 1, 12, kAmountChars, ""}, f[5], name, log);
        return log.Count() - before;
    }
    if (f.size() < 4) {
        log.Add({name, "field count", "transaction code, account, expiry, amount",
                 std::to_string(f.size())});
        return log.Count() - before;
    }
    CheckField({"transaction code", 1, 10, kAlnumChars, ""}, f[0], name, log);
    // Keyed (prefix 0 or 7): account, then the expiry as entered; swiped:
    // track 2 in the account's place and no expiry of its own.
    const bool swiped = r.prefix == 1 || r.prefix == 8;
    size_t at = 1;
    if (swiped) {
        CheckField({"track 2", 12, 40, kDigitChars + "=", ""}, f[at++], name, log);
    } else {
        CheckField({"account", 12, 19, kDigitChars, ""}, f[at++], name, log);
        // The expiry goes month first, or year first behind a header
        // beginning "A": its month is a month either way.
        const std::string& expiry = f[at];
        if (CheckField({"expiry", 4, 4, kDigitChars, ""}, expiry, name, log)) {
            const int month = std::stoi(r.header.compare(0, 1, "A") == 0 ? expiry.substr(2, 2) : expiry.substr(0, 2));
            if (month < 1 || month > 12)
                log.Add({name, "expiry", r.header.compare(0, 1, "A") == 0 ? "YYMM" : "MMYY", expiry});
        }
        ++at;
    }
    if (at < f.size()) CheckField({"amount", 1, 12, kDigitChars + ".-", ""}, f[at++], name, log);
    // Behind the amount: the postal code (empty when none was entered),
    // then add-ons each led by its letter; nothing else.
    if (at < f.size()) CheckField({"postal code", 0, 9, kAlnumBlankChars, ""}, f[at++], name, log);
    for (; at < f.size(); ++at) {
        // ("000" is the verification place of an entry without indicator.)
        if (f[at] != "000" &&
            (f[at].empty() || std::string("VTCIR").find(f[at][0]) == std::string::npos))
            log.Add({name, "add-on", "a lettered add-on", f[at]});
        // The tax in hundredths, six places behind its letter.
        else if (f[at][0] == 'T')
            CheckField({"tax add-on", 7, 7, "T" + kDigitChars + "-", ""}, f[at], name, log);
    }
    return log.Count() - before;
}

Proc45Request Proc45Host::Parse(const std::string& text) {
    Proc45Request r;
    r.raw = text;
    const std::vector<std::string> pieces = SplitFs(text);
    r.header = pieces[0];
    r.fields.assign(pieces.begin() + 1, pieces.end());
    if (r.fields.empty() || r.fields[0].empty()) return r;
    const unsigned char lead = static_cast<unsigned char>(r.fields[0][0]);
    if (lead == 0 || lead == 1 || lead == 7 || lead == 8) {
        r.prefix = lead;
        r.fields[0].erase(0, 1);
    }
    return r;
}

std::string Proc45Host::Answer(const std::string& action, size_t n) {
    const size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    if (verb == "approve") {
        char ref[16];
        std::snprintf(ref, sizeof ref, "%07zu", n % 10000000);
        return "APPR " + arg + " --REF " + ref;
    }
    if (verb == "text") return arg;
    return std::string();
}

std::string Proc45Host::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    return FeedFrames(reader_, bytes, bad_, [this](const std::string& text, bool checkOk) {
        Proc45Request r = Parse(text);
        r.checkOk = checkOk;
        requests_.push_back(r);
        if (!checkOk) return std::string();
        std::string action = TakeAction(script_, fallback_);
        if (Check(r, "request " + std::to_string(requests_.size()), deviations_) > 0)
            action = "text:LAYOUT";
        if (IsExtraAction(action)) return ExtraAnswer(action);
        if (ActionVerb(action) == "late")
            return AnswerLate(*tcp_, later_, lateBy_,
                              Answer("approve:" + ActionArgument(action), requests_.size()));
        if (ActionVerb(action) == "drop")
            return AnswerDropped(*tcp_, later_, Answer("approve:000000", requests_.size()));
        return std::string(1, kAck) + Frame(Answer(action, requests_.size()));
    });
}

}  // namespace peers
