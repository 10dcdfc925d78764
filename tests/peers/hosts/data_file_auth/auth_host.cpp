/*
 * Answers debit authorizations over TCP after checking each message against a fixed header and a
 * table of separated fields. Feed locks, cuts the bytes into frames and passes each text to Take,
 * which records it, runs Check and sends the framed text from Reply. Header and Check need no lock
 * of their own for the item, which is set once in the constructor. Take relies on the lock Feed
 * holds and must not be called without it.
 */
#include "peers/hosts/data_file_auth/auth_host.h"

#include <cstdlib>

namespace peers {

namespace {

constexpr size_t kHeaderItemWidth = 26;
constexpr size_t kReplyCodeAt = 45;  // places 46-48 of the reply
constexpr size_t kReplyTextAt = 60;  // place 61 on

const std::string kHexBlankChars = "0123456789ABCDEFabcdef ";

// One field of the debit sale behind the header: its fixed lead and the
// width and characters of what follows the lead.
struct AuthField {
    const char* name;
    const char* lead;
    size_t width;
    // A null pointer becomes an empty character set in the rule that Check builds.
    const std::string* chars;  // nullptr: printable
};

const AuthField kDebitSale[] = {
    {"blank before the fields", " ", 0, nullptr},
    {"1 total amount", "B", 7, &kDigitChars},
    {"2 fixed", "D0", 0, nullptr},
    {"3 sequence", "h001001", 4, &kDigitChars},
    {"4 card data", "q%", 39, nullptr},
    {"5 PIN block", "b", 16, &kHexBlankChars},
    {"6 debit fee", "s", 6, &kDigitChars},
    {"7 fixed", "00000", 0, nullptr},
};

}  // namespace

DataFileAuthHost::DataFileAuthHost(std::string item)
    : item_(std::move(item)),
      tcp_(std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); })) {
    // The callback may run from here on, so the start waits until the other members exist.
    tcp_->Start();
}

DataFileAuthHost::~DataFileAuthHost() { Stop(); }

void DataFileAuthHost::Stop() { tcp_->Stop(); }

void DataFileAuthHost::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

std::vector<std::string> DataFileAuthHost::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

int DataFileAuthHost::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

std::string DataFileAuthHost::Header() const {
    std::string head = "9.01" + item_;
    // Only a short header is filled; a longer item is kept whole and moves what follows. With up
    // to 22 characters of item the sum is 26 + 12 + 4 + 6 = 48.
    if (head.size() < kHeaderItemWidth) head.resize(kHeaderItemWidth, ' ');
    return head + std::string(12, '0') + "FO03" + std::string(6, '0');
}

// Deviations go into the caller's log, and the result is how many this call added. A wrong header
// or field count ends the check at once, since the later pieces could not be matched to their
// table rows.
int DataFileAuthHost::Check(const std::string& text, const std::string& name, DeviationLog& log) const {
    const int before = log.Count();
    const std::string header = Header();
    if (text.compare(0, header.size(), header) != 0) {
        log.Add({name, "header", header, text.substr(0, header.size())});
        return log.Count() - before;
    }
    // The blank stands directly behind the header with no separator before it, so it is piece 0
    // and the table's row numbers equal the piece numbers.
    const std::vector<std::string> pieces = CutAt(text.substr(header.size()), '\x1c');
    constexpr size_t kFields = sizeof kDebitSale / sizeof kDebitSale[0];
    if (pieces.size() != kFields) {
        log.Add({name, "field count", std::to_string(kFields), std::to_string(pieces.size())});
        return log.Count() - before;
    }
    for (size_t i = 0; i < kFields; ++i) {
        const AuthField& f = kDebitSale[i];
        const std::string lead = f.lead;
        if (pieces[i].compare(0, lead.size(), lead) != 0) {
            log.Add({name, f.name, "\"" + lead + "\" first", pieces[i]});
            continue;
        }
        // The same width serves as least and greatest length, so the part behind the lead has one
        // exact size: "h001001" is followed by four digits.
        const FieldRule rule{f.name, f.width, f.width, f.chars ? *f.chars : std::string(), ""};
        CheckField(rule, pieces[i].substr(lead.size()), name, log);
    }
    // The tests below cut at fixed leads and compare two fields, which makes sense only when each
    // field has passed by itself.
    if (log.Count() > before) return log.Count() - before;
    // The card data: the card's track up to its end mark "?", blanks behind.
    const std::string card = pieces[4].substr(2);
    const size_t end = card.find('?');
    // At least one character must precede the "?", and only blanks may follow it.
    if (end == std::string::npos || end == 0 || card.find_first_not_of(' ', end + 1) != std::string::npos)
        log.Add({name, "4 card data", "the track, \"?\", blanks", card});
    // The total charged holds the fee that travels beside it.
    const long total = std::strtol(pieces[1].c_str() + 1, nullptr, 10);
    // Both numbers start behind a one-letter lead: "B0001250" and "s000100" give 1250 and 100,
    // which passes.
    const long fee = std::strtol(pieces[6].c_str() + 1, nullptr, 10);
    if (total <= 0 || total < fee) log.Add({name, "1 total amount", "above 0 and the fee at least", pieces[1]});
    return log.Count() - before;
}

std::string DataFileAuthHost::Reply(const std::string& action) const {
    const std::string verb = ActionVerb(action);
    std::string code;
    if (verb == "approve") code = "005";
    else if (verb == "decline") code = "051";
    else return std::string();
    std::string head = "9.01" + item_;
    // Filling to 45 puts the code at places 46-48; the second fill, to 60, puts the text at place
    // 61.
    head.resize(kReplyCodeAt, '0');
    std::string reply = head + code;
    reply.resize(kReplyTextAt, '0');
    return reply + ActionArgument(action);
}

std::string DataFileAuthHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    return FeedFrames(reader_, bytes, bad_, [this](const std::string& text, bool checkOk) { return Take(text, checkOk); });
}

std::string DataFileAuthHost::Take(const std::string& text, bool checkOk) {
    requests_.push_back(text);
    if (!checkOk) return std::string();
    std::string action = TakeAction(script_);
    // The action has left the script by now, so a refused message does not shift the actions of
    // later ones.
    if (Check(text, "message " + std::to_string(requests_.size()), deviations_) > 0) action = "decline:LAYOUT";
    if (IsExtraAction(action)) return ExtraAnswer(action);
    const std::string reply = Reply(action);
    if (reply.empty()) return std::string();
    return std::string(1, kAck) + Frame(reply);
}

}  // namespace peers
