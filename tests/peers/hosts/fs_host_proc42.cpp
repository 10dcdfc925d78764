/*
 * Plays a card host on a TCP line and checks what it is sent. Feed runs under the mutex for
 * incoming bytes: each framed text is parsed and recorded, and one with a good check character
 * then takes an action, is checked against the layout tables and is answered. Parse, Check and
 * Answer are static and work on their arguments alone, so they can be used without a running host.
 * A request that breaks its layout loses its scripted answer and gets a refusal text instead.
 */
#include "peers/hosts/fs_host_proc42.h"

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"

namespace peers {
namespace {

constexpr char kFs = '\x1c';
constexpr size_t kFixedLength = 68;
constexpr size_t kMaxFrame = 4096;

// Starts with one empty piece, so the result is never empty and Parse may read its first piece
// even for empty text.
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
    // The test keeps substr from throwing when the position lies past the end; a text that ends
    // early gives a shorter part or an empty one.
    return pos1 - 1 < t.size() ? t.substr(pos1 - 1, n) : std::string();
}

// Puts t into v at 1-based position pos, growing v with blanks.
void PutAt(std::string& v, size_t pos1, const std::string& t) {
    // Text already at the position is overwritten, not pushed along; four characters at position
    // 48 make v at least 51 long.
    if (v.size() < pos1 - 1 + t.size()) v.resize(pos1 - 1 + t.size(), ' ');
    v.replace(pos1 - 1, t.size(), t);
}

}  // namespace

Proc42Host::Proc42Host()
    : reader_(kMaxFrame),
      tcp_(std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); })) {
    tcp_->Start();
}

Proc42Host::~Proc42Host() { tcp_->Stop(); }

void Proc42Host::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

void Proc42Host::Fallback(const std::string& action) {
    std::lock_guard<std::mutex> g(mu_);
    fallback_ = action;
}

std::vector<Proc42Request> Proc42Host::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

// Leaves checkOk alone, which Feed sets, and reports nothing itself: text of no known shape still
// comes back with its header and fields for Check to judge.
Proc42Request Proc42Host::Parse(const std::string& text) {
    Proc42Request r;
    r.raw = text;
    const std::vector<std::string> pieces = SplitFs(text);
    const std::string& first = pieces[0];
    // The record type is not kept in fields, so a settlement's fields start with the piece behind
    // it.
    if (pieces.size() > 1 && (first == "93" || first == "96" || first == "97")) {
        r.settlement = true;
        r.fields.assign(pieces.begin() + 1, pieces.end());
        return r;
    }
    r.header = first;
    r.fields.assign(pieces.begin() + 1, pieces.end());
    if (r.fields.empty()) return r;
    // A reference, so taking off the prefix below changes the stored field: "@400000000000"
    // becomes prefix '@' and field "400000000000", while raw keeps the text whole.
    std::string& lead = r.fields[0];
    // Both length and leading blank must match; a blank-led field of 67 characters is read as an
    // ordinary field without a prefix.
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

int Proc42Host::Check(const Proc42Request& r, const std::string& name, DeviationLog& log) {
    // The log may already hold entries from earlier requests, so the result is the difference from
    // this count.
    const int before = log.Count();
    if (r.settlement) return 0;  // the settlement records keep tables of their own
    if (r.fixed) {
        // Relies on Parse having set fixed only for a 68-character field, which keeps each substr
        // in range. The names count from 1 and the offsets from 0, so positions 8-31 are substr(7,
        // 24).
        const std::string& f = r.fields[0];
        CheckField(Fixed("fixed 1-7", " 000005"), f.substr(0, 7), name, log);
        CheckField({"fixed 8-31 account", 24, 24, kDigitChars, ""}, f.substr(7, 24), name, log);
        CheckField({"fixed 32-37 amount", 6, 6, kDigitChars, ""}, f.substr(31, 6), name, log);
        CheckField(Fixed("fixed 38-45", "00000000"), f.substr(37, 8), name, log);
        CheckField({"fixed 46-49 sequence", 4, 4, kDigitChars, ""}, f.substr(45, 4), name, log);
        CheckField({"fixed 50-60 merchant", 11, 11, kDigitChars, ""}, f.substr(49, 11), name, log);
        CheckField({"fixed 61-64 year and month", 4, 4, kDigitChars, ""}, f.substr(60, 4), name,
                   log);
        if (r.fields.size() != 2)
            log.Add({name, "fixed record fields", "the record and the merchant block",
                     std::to_string(r.fields.size())});
        else if (r.fields[1].size() < 18)
            log.Add({name, "merchant block", "18 characters", r.fields[1]});
        return log.Count() - before;
    }
    if (r.prefix != '@' && r.prefix != 'A')
        log.Add({name, "prefix", "\"@\" or \"A\"", std::string(1, r.prefix)});
    // Returns early because the checks below read the first and last field.
    if (r.fields.size() < 3) {
        log.Add({name, "field count", "account, expiry, amount and more",
                 std::to_string(r.fields.size())});
        return log.Count() - before;
    }
    // Keyed ("@"): the account; swiped ("A"): the track as read.
    if (r.prefix == 'A')
        CheckField({"track", 12, 80, kAlnumChars + "=^/ ", ""}, r.fields[0], name, log);
    else
        CheckField({"account", 12, 19, kDigitChars, ""}, r.fields[0], name, log);
    // The record ends with its last field: never a separator behind it.
    if (r.fields.back().empty())
        log.Add({name, "end of record", "the last field", "a separator with nothing behind"});
    // The amount has no set place here, so one matching field anywhere is enough: "00001250" and
    // "0001250-" both count, "1250" does not.
    bool amount = false;
    for (const std::string& f : r.fields)
        if (f.size() == 8 && f.find_first_not_of(kDigitChars + "-") == std::string::npos)
            amount = true;
    if (!amount) log.Add({name, "amount", "8 digits", "no such field"});
    return log.Count() - before;
}

std::string Proc42Host::Answer(const std::string& action, const Proc42Request& r) {
    const size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    if (verb == "approve") return "APPROVED " + arg;
    if (verb == "decline" || verb == "text") return arg;
    if (verb == "fixed-approve" || verb == "fixed-decline") {
        // The code starts at position 5 and the account is laid over position 11 onwards, so a
        // code longer than six characters loses its tail when the request carried an account. The
        // blank put at position 80 brings the reply to at least 80 characters.
        std::string reply = verb == "fixed-approve" ? "4050" + arg : "405" + arg;
        PutAt(reply, 11, r.account);
        PutAt(reply, 48, r.sequence);
        PutAt(reply, 80, " ");
        return reply;
    }
    return std::string();
}

std::string Proc42Host::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    return FeedFrames(reader_, bytes, bad_, [this](const std::string& text, bool checkOk) {
        Proc42Request r = Parse(text);
        r.checkOk = checkOk;
        // Recorded before the check character is looked at, so Requests also shows damaged frames,
        // and they count in the request numbers used in the log.
        requests_.push_back(r);
        if (!checkOk) return std::string();
        // Taken before the layout check, so a deviating request still uses up its action and the
        // next request gets the one meant for it.
        std::string action = TakeAction(script_, fallback_);
        if (Check(r, "request " + std::to_string(requests_.size()), deviations_) > 0)
            action = "text:LAYOUT";
        if (IsExtraAction(action)) return ExtraAnswer(action);
        // Reached only with a clean layout, as a deviation has replaced the action by now;
        // "late:123456" is sent as "APPROVED 123456" through the delayed path.
        if (ActionVerb(action) == "late")
            return AnswerLate(*tcp_, later_, lateBy_,
                              Answer("approve:" + ActionArgument(action), r));
        if (ActionVerb(action) == "drop")
            return AnswerDropped(*tcp_, later_, Answer("approve:000000", r));
        return std::string(1, kAck) + Frame(Answer(action, r));
    });
}

}  // namespace peers
