#include "peers/hosts/fs_host_proc43_46_63_64.h"

namespace peers {
namespace {

constexpr char kFs = '\x1c';

// ---- The layout tables -------------------------------------------------------------------------
// Every request of a keyed sale of the form "ACT EXP AMT" begins with the
// merchant's setup item and FS. Then, by processor:
//   "U"  the status group: FS and the status number with its leading blank
//        (" 1" for card type "MO"; " 64" keyed for "OC"; " 0" keyed, or
//        " 7" on a line the terminal keeps, for any other type), then the
//        fields with no transaction code in front:
//          "MO"  account "=" expiry, FS, amount in hundredths, FS, nothing
//          "PL"  account, FS, the field after the amount (empty on this
//                form), FS, amount; no expiry; FS, nothing
//          "OC"  account, FS, expiry, FS, the field after the amount, FS,
//                amount, FS, "000", FS, nothing
//          other account, FS, expiry, FS, amount, FS, nothing
//   "X"  the status letter "@", the transaction code (for "GO" followed by
//        FS "11" FS and the terminal's stored value), FS, account, FS,
//        expiry, FS, amount with two decimals, FS, nothing
//   "i"  no status letter: the transaction code, FS, account "=" expiry
//        (swiped: track 2 without its sentinels, no expiry field), FS,
//        amount in hundredths, FS, the swipe indicator ("1" keyed, "2"
//        read), FS, nothing
//   "j"  the status letter "@", account, FS, expiry, FS, amount with two
//        decimals, FS, nothing (no transaction code)
//   "S"  a check on its TCP hosts (form "AMT"): the status letter (one
//        letter), the transaction code, FS, the amount as entered (digits,
//        ".", two digits), FS, "1", FS, the last four digits of the
//        sequence number, FS, nothing
// account: 12 to 19 digits; expiry: four digits, year first; amounts:
// "X" and "j" digits, ".", two digits; "U" and "i" the hundredths the
// exchange hands over (digits only).
// Replies (plain text):
//   "U"  approval "AUTHORIZED " + code; the code is the reply's last six
//   "X"  approval "APPROVED " + code (the last seven characters, blanks off)
//   "i"  "0" for an approval, "APPROV", the code at 8-13, " REF NO " and
//        the reference at 22-29; a decline begins "1"
//   "j"  approval "APPROVED " + code
//   "S"  "00" for an approval: "00 OK " + code (the reply's last six); a
//        refusal "05 " + text
// -----------------------------------------------------------------------------------------------

FieldRule Account() { return {"account", 12, 19, kDigitChars, ""}; }
FieldRule Expiry() { return {"expiry YYMM", 4, 4, kDigitChars, ""}; }
FieldRule Amount() { return {"amount", 4, 12, kAmountChars, ""}; }

// account "=" expiry as one piece.
void CheckJoinedCard(const std::string& piece, const std::string& name, DeviationLog& log) {
    const size_t eq = piece.find('=');
    if (eq == std::string::npos) {
        log.Add({name, "account = expiry", "account, \"=\", expiry", piece});
        return;
    }
    CheckField(Account(), piece.substr(0, eq), name, log);
    CheckField(Expiry(), piece.substr(eq + 1), name, log);
}

void CheckAmount(const std::string& a, const std::string& name, DeviationLog& log) {
    if (a.size() < 4 || a[a.size() - 3] != '.')
        log.Add({name, "amount", "digits, \".\", two digits", a});
    else
        CheckField(Amount(), a, name, log);
}

// The amount as the exchange hands it over: hundredths, digits only.
void CheckHundredths(const std::string& a, const std::string& name, DeviationLog& log) {
    CheckField({"amount in hundredths", 1, 12, kDigitChars, ""}, a, name, log);
}

void CheckCount(const std::vector<std::string>& f, size_t n, const std::string& name,
                DeviationLog& log) {
    if (f.size() != n) log.Add({name, "field count", std::to_string(n), std::to_string(f.size())});
}

}  // namespace

SmallFsCodesHost::SmallFsCodesHost(char code, std::string setupItem, std::string body)
    : code_(code), setupItem_(std::move(setupItem)), body_(std::move(body)) {}

SmallFsCodesHost::~SmallFsCodesHost() { Stop(); }

void SmallFsCodesHost::ServeTcp(int port) {
    tcp_ = std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); }, port);
    tcp_->Start();
}

void SmallFsCodesHost::Stop() {
    if (tcp_) tcp_->Stop();
}

void SmallFsCodesHost::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& a : actions) script_.push_back(a);
}

std::vector<std::string> SmallFsCodesHost::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

std::string SmallFsCodesHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    return FeedFrames(reader_, bytes, badFrames_,
                      [this](const std::string& text, bool ok) { return Take(text, ok); });
}

int SmallFsCodesHost::Check(const std::string& text, DeviationLog& log) const {
    const int before = log.Count();
    const std::string name = std::string("sale ") + code_;
    const std::string lead = setupItem_ + kFs;
    if (text.compare(0, lead.size(), lead) != 0) {
        log.Add({name, "setup item and FS", lead, text.substr(0, lead.size())});
        return log.Count() - before;
    }
    std::string rest = text.substr(lead.size());
    if (code_ == 'U') {
        std::vector<std::string> statuses;
        if (cardType_ == "MO")
            statuses = {" 1"};
        else if (cardType_ == "OC")
            statuses = {" 64"};
        else
            statuses = {" 0", " 7"};
        std::string found;
        for (const auto& s : statuses)
            if (rest.compare(0, s.size() + 1, std::string(1, kFs) + s) == 0) found = s;
        if (found.empty()) {
            log.Add({name, "status group", "FS and the status number", rest.substr(0, 4)});
            return log.Count() - before;
        }
        const std::vector<std::string> f = CutAt(rest.substr(found.size() + 1), kFs);
        if (cardType_ == "MO") {
            CheckCount(f, 3, name, log);
            if (f.size() != 3) return log.Count() - before;
            CheckJoinedCard(f[0], name, log);
            CheckHundredths(f[1], name, log);
            CheckField(Empty("closing"), f[2], name, log);
        } else if (cardType_ == "PL") {
            CheckCount(f, 4, name, log);
            if (f.size() != 4) return log.Count() - before;
            CheckField(Account(), f[0], name, log);
            CheckField(Empty("field after the amount"), f[1], name, log);
            CheckHundredths(f[2], name, log);
            CheckField(Empty("closing"), f[3], name, log);
        } else if (cardType_ == "OC") {
            CheckCount(f, 6, name, log);
            if (f.size() != 6) return log.Count() - before;
            CheckField(Account(), f[0], name, log);
            CheckField(Expiry(), f[1], name, log);
            CheckField(Empty("field after the amount"), f[2], name, log);
            CheckHundredths(f[3], name, log);
            CheckField(Fixed("OC group", "000"), f[4], name, log);
            CheckField(Empty("closing"), f[5], name, log);
        } else {
            CheckCount(f, 4, name, log);
            if (f.size() != 4) return log.Count() - before;
            CheckField(Account(), f[0], name, log);
            CheckField(Expiry(), f[1], name, log);
            CheckHundredths(f[2], name, log);
            CheckField(Empty("closing"), f[3], name, log);
        }
        return log.Count() - before;
    }
    const std::vector<std::string> f = CutAt(rest, kFs);
    if (code_ == 'X') {
        const bool go = requestCode_ == "GO";
        const size_t n = go ? 7 : 5;
        CheckCount(f, n, name, log);
        if (f.size() != n) return log.Count() - before;
        CheckField(Fixed("status and transaction code", "@" + body_), f[0], name, log);
        size_t at = 1;
        if (go) {
            CheckField(Fixed("GO group", "11"), f[at++], name, log);
            CheckField({"stored value", 0, 12, kAlnumBlankChars, ""}, f[at++], name, log);
        }
        CheckField(Account(), f[at++], name, log);
        CheckField(Expiry(), f[at++], name, log);
        CheckAmount(f[at++], name, log);
        CheckField(Empty("closing"), f[at], name, log);
    } else if (code_ == 'i') {
        CheckCount(f, 5, name, log);
        if (f.size() != 5) return log.Count() - before;
        CheckField(Fixed("transaction code", body_), f[0], name, log);
        if (swiped_) {
            // Track 2 without its sentinels: account, "=", expiry, service
            // code and discretionary data.
            const size_t eq = f[1].find('=');
            if (eq == std::string::npos) {
                log.Add({name, "track 2", "account, \"=\", data", f[1]});
            } else {
                CheckField(Account(), f[1].substr(0, eq), name, log);
                CheckField({"track 2 data", 7, 30, kDigitChars, ""}, f[1].substr(eq + 1), name,
                           log);
            }
        } else {
            CheckJoinedCard(f[1], name, log);
        }
        CheckHundredths(f[2], name, log);
        CheckField(
            swiped_ ? Fixed("swipe indicator (read)", "2") : Fixed("swipe indicator (keyed)", "1"),
            f[3], name, log);
        CheckField(Empty("closing"), f[4], name, log);
    } else if (code_ == 'S') {
        CheckCount(f, 5, name, log);
        if (f.size() != 5) return log.Count() - before;
        if (f[0].size() != 1 + body_.size() || f[0].substr(1) != body_ || f[0][0] < '@' ||
            f[0][0] > 'Z')
            log.Add({name, "status letter and transaction code", "a letter and " + body_, f[0]});
        CheckAmount(f[1], name, log);
        CheckField(Fixed("fixed 1", "1"), f[2], name, log);
        CheckField({"sequence number, last four", 4, 4, kDigitChars, ""}, f[3], name, log);
        CheckField(Empty("closing"), f[4], name, log);
    } else if (code_ == 'j') {
        CheckCount(f, 4, name, log);
        if (f.size() != 4) return log.Count() - before;
        if (f[0].empty() || f[0][0] != '@')
            log.Add({name, "status letter", "@", f[0].substr(0, 1)});
        else
            CheckField(Account(), f[0].substr(1), name, log);
        CheckField(Expiry(), f[1], name, log);
        CheckAmount(f[2], name, log);
        CheckField(Empty("closing"), f[3], name, log);
    }
    return log.Count() - before;
}

std::string SmallFsCodesHost::Reply(const std::string& verb, const std::string& arg) const {
    if (verb == "approve") {
        if (code_ == 'U') return "AUTHORIZED " + arg;
        if (code_ == 'i')
            return "0APPROV" + (arg + "      ").substr(0, 6) + " REF NO " + "REF00042";
        if (code_ == 'S') return "00 OK " + arg;
        return "APPROVED " + arg;
    }
    if (verb == "decline") return code_ == 'i' ? "1" + arg : code_ == 'S' ? "05 " + arg : arg;
    return arg;
}

std::string SmallFsCodesHost::Take(const std::string& text, bool checkOk) {
    requests_.push_back(text);
    if (!checkOk)
        log_.Add(
            {std::string("sale ") + code_, "frame", "its check character", ShowControls(text)});
    const int found = checkOk ? Check(text, log_) : 0;
    std::string action = TakeAction(script_, "approve:000001");
    if (found != 0) action = "decline:DECLINED LAYOUT";
    if (IsExtraAction(action)) return ExtraAnswer(action);
    return std::string(1, kAck) + Frame(Reply(ActionVerb(action), ActionArgument(action)));
}

}  // namespace peers
