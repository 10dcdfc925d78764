#include "peers/hosts/small_check/small_check_host.h"

#include <algorithm>
#include <cctype>
#include <ctime>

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
//   every record ends with its amount: the closing call of the exchange is
//   no field and adds no separator.
//   "1", card type "TR": the status letter is "L" instead of "@".
//   "1", card type "FI": no transaction code and no expiry: setup item, FS,
//   the status letter ("B" keyed, "C" card read) with the account behind
//   it, FS, the amount; nothing after it.
// Answers (plain text): "%" approves on an approval word and the code after
// it; "1" carries the code after "#" ("APPROVAL # code"; for an "FI" card,
// whose routine names no approval text of its own, "APPROVED # code"); "6" carries a 5-character code at the
// 12th place.
//
// "G" (check verification), request "G1", keyed entry:
//   header   "V4", the merchant's setup item, twelve "0", the message type,
//            six characters of which the first (place 35 with a 16-character
//            setup item and a 4-character type) is the type character ("0" a
//            sale) and the other five "0", FS
//   group    "4@" and the account (12 to 19 digits), "=" and the expiry
//            (four digits, year first): the expiry joins the account group
//   group    "3" and the six-digit sequence number, never one seen before
//   group    "0" and the amount in hundredths (digits)
//   group    "6" and the same amount again (request "G1")
//   closing  the exchange's separator before its closing call, with nothing
//            behind it
// Its answers have fixed places: 1-34 "V4", the setup item, the date YYMMDD,
// the time HHMMSS and the message type; 35 the type character; 36-37 the
// reply code ("00" an approval); 38 the approval indicator ("1"); 39-40
// "00"; then FS and the groups "9" (the message, for an approval
// "APPROVED " and the code) and "5" (a reference).
//
// "Z" (check service; also "o" on a check), request "G1", a check:
//   lead     the merchant's setup item, ":" (the framing text), the
//            transaction code, ":" and the check type: "5" (no check data
//            "CHm"), "7" (check data, type not "P"), "9" (check data, "P")
//   groups   each behind ":"; a field left empty is no group at all:
//            check data  "KB:" and the keyed data, or "CR:" and the data
//                        read (it holds the transit mark "T"); digits, "T"
//            number      "N" and the check number (digits)
//            amount      "A", digits, ".", two digits
//            licence     "D", the state (two letters), "-", the number
//                        (letters and digits): with type "5" it stands
//                        right behind the type, the groups after it
//                        following; otherwise it is the last group
//   Each group once, in the form's order (check data, number, amount);
//   nothing after the last group.
// Answers (plain text): "APPROVED " and the code; a decline its text.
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

// The fixed part of a "G" answer up to the reply code: "V4", the setup
// item, today's date and time at the host, the message type, and the type
// character, padded with "0" to 35 places.
std::string GAnswerLead(const std::string& setup, const std::string& type) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%y%m%d%H%M%S", &tm);
    std::string lead = "V4" + setup + stamp + type;
    if (lead.size() < 34) lead.append(34 - lead.size(), '0');
    return lead.substr(0, 34) + "0";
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

void SmallCheckHost::CheckG(const std::string& text) {
    const std::string fs(1, kFs);
    const std::string lead = "V4" + header_ + std::string(12, '0') + transactionCode_;
    if (text.compare(0, lead.size(), lead) != 0) {
        Deviate("header", lead, text.substr(0, lead.size()));
        return;
    }
    const std::string tail = text.substr(lead.size(), 7);
    if (tail != "000000" + fs) Deviate("header type and end", "\"000000\" FS (a sale)", tail);
    const std::vector<std::string> g = SplitFs(text.substr(std::min(text.size(), lead.size() + 7)));
    if (g.size() != 5) {
        Deviate("group count", "5", std::to_string(g.size()));
        return;
    }
    const std::string& card = g[0];
    const size_t eq = card.find('=');
    if (card.compare(0, 2, "4@") != 0 || eq == std::string::npos) {
        Deviate("account group", "\"4@\", account, \"=\", expiry", card);
    } else {
        const std::string account = card.substr(2, eq - 2), expiry = card.substr(eq + 1);
        if (account.size() < 12 || account.size() > 19 || !Digits(account))
            Deviate("account", "12 to 19 digits", account);
        if (expiry.size() != 4 || !Digits(expiry)) Deviate("expiry", "four digits", expiry);
    }
    const std::string& seq = g[1];
    if (seq.size() != 7 || seq[0] != '3' || !Digits(seq.substr(1))) {
        Deviate("sequence group", "\"3\" and six digits", seq);
    } else {
        for (const auto& seen : sequences_)
            if (seen == seq.substr(1)) Deviate("sequence number", "one not seen before", seq.substr(1));
        sequences_.push_back(seq.substr(1));
    }
    const std::string& amount = g[2];
    if (amount.size() < 2 || amount[0] != '0' || !Digits(amount.substr(1)))
        Deviate("amount group", "\"0\" and the amount in hundredths", amount);
    if (g[3] != "6" + amount.substr(std::min<size_t>(1, amount.size())))
        Deviate("second amount group", "\"6\" and the amount again", g[3]);
    if (!g[4].empty()) Deviate("closing", "empty", g[4]);
}

void SmallCheckHost::CheckZ(const std::string& text) {
    const std::string lead = header_ + ":" + transactionCode_ + ":";
    if (text.compare(0, lead.size(), lead) != 0) {
        Deviate("lead", lead, text.substr(0, lead.size()));
        return;
    }
    std::string rest = text.substr(lead.size());
    const char type = rest.empty() ? '\0' : rest[0];
    if (type != '5' && type != '7' && type != '9') {
        Deviate("check type", "5, 7 or 9", rest.substr(0, 1));
        return;
    }
    rest.erase(0, 1);
    auto licence = [&](const std::string& g) {
        const size_t dash = g.find('-');
        const bool state = g.size() > 4 && g[0] == 'D' && dash == 3 && std::isupper(static_cast<unsigned char>(g[1])) &&
                           std::isupper(static_cast<unsigned char>(g[2]));
        const std::string number = dash == std::string::npos ? std::string() : g.substr(dash + 1);
        bool alnum = !number.empty() && number.size() <= 25;
        for (char c : number)
            if (!std::isalnum(static_cast<unsigned char>(c))) alnum = false;
        if (!state || !alnum) Deviate("licence group", "\"D\", state, \"-\", number", g);
    };
    // The groups behind ":"; the check data keeps its own ":" behind its
    // "KB" or "CR".
    std::vector<std::string> groups;
    while (!rest.empty()) {
        if (rest[0] != ':') {
            Deviate("separator", ":", rest.substr(0, 1));
            return;
        }
        rest.erase(0, 1);
        size_t end = rest.find(':');
        if (rest.compare(0, 3, "KB:") == 0 || rest.compare(0, 3, "CR:") == 0) end = rest.find(':', 3);
        groups.push_back(rest.substr(0, end));
        rest = end == std::string::npos ? std::string() : rest.substr(end);
    }
    size_t at = 0;
    if (type == '5') {
        if (at < groups.size() && !groups[at].empty() && groups[at][0] == 'D') licence(groups[at++]);
        else Deviate("licence group", "right behind check type 5", at < groups.size() ? groups[at] : "end");
    } else {
        const std::string data = at < groups.size() ? groups[at] : std::string();
        const bool read = data.compare(0, 3, "CR:") == 0;
        if (!read && data.compare(0, 3, "KB:") != 0) {
            Deviate("check data", "\"KB:\" or \"CR:\" and the data", data);
        } else {
            const std::string v = data.substr(3);
            bool ok = !v.empty();
            for (char c : v)
                if (!std::isdigit(static_cast<unsigned char>(c)) && c != 'T') ok = false;
            if (!ok || (read != (v.find('T') != std::string::npos)))
                Deviate("check data", read ? "digits with the transit mark T" : "digits", data);
            ++at;
        }
    }
    if (at < groups.size() && !groups[at].empty() && groups[at][0] == 'N') {
        if (!Digits(groups[at].substr(1))) Deviate("check number", "\"N\" and digits", groups[at]);
        ++at;
    }
    const std::string amount = at < groups.size() ? groups[at] : std::string();
    if (amount.size() < 5 || amount[0] != 'A' || amount[amount.size() - 3] != '.' ||
        !Digits(amount.substr(1, amount.size() - 4)) || !Digits(amount.substr(amount.size() - 2)))
        Deviate("amount", "\"A\", digits, \".\", two digits", amount);
    else
        ++at;
    if (type != '5' && at < groups.size() && !groups[at].empty() && groups[at][0] == 'D') licence(groups[at++]);
    if (at != groups.size()) Deviate("end", "nothing after the last group", groups[at]);
}

std::string SmallCheckHost::AnswerG(const std::string& verb, const std::string& arg) {
    const std::string fs(1, kFs);
    if (verb == "approve") return GAnswerLead(header_, transactionCode_) + "00" + "1" + "00" + fs + "9APPROVED " + arg;
    if (verb == "garbage") return std::string("\x01", 1);
    // The answer to a totals inquiry: the reply code of a good inquiry, no
    // approval indicator, and the totals groups from place 40.
    if (verb == "wrong-sequence")
        return GAnswerLead(header_, transactionCode_) + "00" + "0" + "0" + "1SALES 0010000" + fs + "2RETURNS 0000500" + fs;
    return GAnswerLead(header_, transactionCode_) + "05" + "0" + "00" + fs + "9" + arg;
}

std::string SmallCheckHost::Answer(const std::string& text) {
    requests_.push_back(text);
    const size_t before = deviations_.size();
    if (code_ == 'G') {
        CheckG(text);
        std::string action = "approve:000001";
        if (!script_.empty()) {
            action = script_.front();
            script_.pop_front();
        }
        if (deviations_.size() != before) action = "decline:DECLINED LAYOUT";
        const size_t colon = action.find(':');
        const std::string verb = action.substr(0, colon);
        const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
        if (verb == "silent") return std::string();
        return std::string(1, kAck) + Frame(AnswerG(verb, arg));
    }
    if (code_ == 'Z' || code_ == 'o') {
        CheckZ(text);
        std::string action = "approve:000001";
        if (!script_.empty()) {
            action = script_.front();
            script_.pop_front();
        }
        if (deviations_.size() != before) action = "decline:DECLINED LAYOUT";
        const size_t colon = action.find(':');
        const std::string verb = action.substr(0, colon);
        const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
        if (verb == "silent") return std::string();
        std::string reply = arg;
        if (verb == "approve") reply = "APPROVED " + arg;
        else if (verb == "garbage") reply = std::string("\x01", 1);
        return std::string(1, kAck) + Frame(reply);
    }
    const std::vector<std::string> f = SplitFs(text);
    if (code_ == '1' && cardType_ == "FI") {
        if (f[0] != header_) Deviate("header", header_, f[0]);
        if (f.size() != 3) {
            Deviate("field count", "3", std::to_string(f.size()));
        } else {
            if (f[1].empty() || (f[1][0] != 'B' && f[1][0] != 'C'))
                Deviate("status letter", "B or C", f[1].substr(0, 1));
            const std::string account = f[1].empty() ? std::string() : f[1].substr(1);
            if (account.size() < 12 || account.size() > 19 || !Digits(account))
                Deviate("account", "12 to 19 digits", account);
            const std::string& a = f[2];
            if (a.size() < 4 || a[a.size() - 3] != '.' || !Digits(a.substr(0, a.size() - 3)) ||
                !Digits(a.substr(a.size() - 2)))
                Deviate("amount", "digits, \".\", two digits", a);
        }
    }
    const size_t expected = 5;
    if (f[0] != header_) Deviate("header", header_, f[0]);
    const char letter = code_ == '1' && cardType_ == "TR" ? 'L' : '@';
    if (code_ == '1' && cardType_ == "FI") {
        // read above
    } else if (f.size() != expected) {
        Deviate("field count", std::to_string(expected), std::to_string(f.size()));
    } else {
        if (f[1].empty() || f[1][0] != letter) Deviate("status letter", std::string(1, letter), f[1].substr(0, 1));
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
        else if (code_ == '1' && cardType_ == "FI") reply = "APPROVED # " + arg;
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
