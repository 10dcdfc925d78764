/*
 * Plays a card host that takes framed sale messages over TCP, checks their layout and answers by
 * script. Bytes reach Feed, which cuts them into frames with the reader's kept state and hands
 * each text to Take. Take stores the text, draws the next action, lets Check judge the layout and
 * builds the answer. Check passes debit sales on to CheckDebit, so both kinds share one entry.
 * Feed holds the mutex during all of this, and Script and Requests take the same one.
 */
#include "peers/hosts/settle_file/proc26_host.h"

namespace peers {

// The handler captures this. tcp_ is the last member declared, so it is built after the state Feed
// uses and destroyed before it.
SettleFileDHost::SettleFileDHost(std::string item, std::string code, std::string debitItem,
                                 std::string debitCode)
    : item_(std::move(item)),
      code_(std::move(code)),
      debitItem_(std::move(debitItem)),
      debitCode_(std::move(debitCode)),
      tcp_(std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); })) {
    tcp_->Start();
}

SettleFileDHost::~SettleFileDHost() { Stop(); }

void SettleFileDHost::Stop() { tcp_->Stop(); }

// Adds to the actions still waiting rather than replacing them.
void SettleFileDHost::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

std::vector<std::string> SettleFileDHost::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

// The sale's table: host item, the transaction code (no status letter:
// the module asks for none), account (12 to
// 19 digits), expiry (four digits, month 01-12 first), amount (digits, ".",
// two digits); five pieces, nothing after the amount.
bool SettleFileDHost::IsDebit(const std::string& text) const {
    // The size test guards f[1]. An empty debitCode_ switches the debit kind off, so an empty
    // second piece cannot match it. The piece count is left to CheckDebit.
    const std::vector<std::string> f = CutAt(text, '\x1c');
    return !debitCode_.empty() && f.size() > 1 && f[0] == debitItem_ && f[1] == debitCode_;
}

// The debit sale's table: the debit entry's host item, the debit
// transaction code (both how the host tells the kind), the
// amount field (the amount with the setup's amount in seven digits, the
// time HHMMSS, the tip in six digits), the card's track (digits, "=",
// digits), the PIN block (16 hexadecimal digits) and "1"; six pieces.
int SettleFileDHost::CheckDebit(const std::vector<std::string>& f, const std::string& name,
                                DeviationLog& log) const {
    // The log may already hold earlier messages' deviations, so only the growth is returned.
    const int before = log.Count();
    // Returns at once, as the tests below index up to f[5].
    if (f.size() != 6) {
        log.Add({name, "field count", "item, code, amount field, track, PIN block, \"1\"",
                 std::to_string(f.size())});
        return log.Count() - before;
    }
    const std::string& a = f[2];
    // Only 19 digits reach the std::stoi calls, which would throw on text that is no number.
    // "0001250143005000200" is amount 0001250, time 14:30:05 and tip 000200.
    if (a.size() != 19 || a.find_first_not_of(kDigitChars) != std::string::npos) {
        log.Add({name, "amount field", "amount (7), time (6), tip (6): 19 digits", a});
    } else {
        const int h = std::stoi(a.substr(7, 2)), m = std::stoi(a.substr(9, 2)),
                  sec = std::stoi(a.substr(11, 2));
        if (h > 23 || m > 59 || sec > 59) log.Add({name, "time", "HHMMSS", a.substr(7, 6)});
    }
    const std::string& t = f[3];
    // The position of "=" equals the length of the account before it, hence the bounds 12 and 19.
    const size_t eq = t.find('=');
    if (eq == std::string::npos || eq < 12 || eq > 19 ||
        t.find_first_not_of(kDigitChars + "=") != std::string::npos ||
        t.find('=', eq + 1) != std::string::npos)
        log.Add({name, "track", "account, \"=\", digits", t});
    if (f[4].size() != 16 || f[4].find_first_not_of("0123456789ABCDEF") != std::string::npos)
        log.Add({name, "PIN block", "16 hexadecimal digits", f[4]});
    if (f[5] != "1") log.Add({name, "closing field", "1", f[5]});
    return log.Count() - before;
}

int SettleFileDHost::Check(const std::string& text, const std::string& name, DeviationLog& log) const {
    const std::vector<std::string> f = CutAt(text, '\x1c');
    if (IsDebit(text)) return CheckDebit(f, name, log);
    const int before = log.Count();
    if (f.size() != 5) {
        log.Add({name, "field count", "item, code, account, expiry, amount; nothing after",
                 std::to_string(f.size())});
        return log.Count() - before;
    }
    if (f[0] != item_) log.Add({name, "host item", item_, f[0]});
    if (f[1] != code_) log.Add({name, "transaction code", code_, f[1]});
    if (f[2].size() < 12 || f[2].size() > 19 || f[2].find_first_not_of(kDigitChars) != std::string::npos)
        log.Add({name, "account", "12 to 19 digits", f[2]});
    const std::string& e = f[3];
    // Two-digit strings sort like their numbers, so text comparison is enough once length and
    // digits are known: "1225" passes, "0025" and "1325" fail. The year is not judged.
    const bool month = e.size() == 4 && e.find_first_not_of(kDigitChars) == std::string::npos &&
                       e.compare(0, 2, "01") >= 0 && e.compare(0, 2, "12") <= 0;
    if (!month) log.Add({name, "expiry", "four digits, month 01-12 first", e});
    const std::string& a = f[4];
    const size_t dot = a.find('.');
    // In "12.50" the dot is at 2 and the size is 5, which fixes two decimals. The last test
    // catches a second dot, as in "1.2.".
    if (dot == std::string::npos || dot == 0 || dot + 3 != a.size() ||
        a.find_first_not_of(kDigitChars) != dot ||
        a.find_first_not_of(kDigitChars, dot + 1) != std::string::npos)
        log.Add({name, "amount", "digits, '.', two decimals, the record's end", a});
    return log.Count() - before;
}

// The lock is held while Take runs, so Take must not call Script or Requests, which would lock the
// same non-recursive mutex.
std::string SettleFileDHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    return FeedFrames(reader_, bytes, bad_,
                      [this](const std::string& text, bool checkOk) { return Take(text, checkOk); });
}

std::string SettleFileDHost::Take(const std::string& text, bool checkOk) {
    // Stored before the check character is judged, so a damaged frame also appears in Requests and
    // moves the message number on.
    requests_.push_back(text);
    // A damaged frame uses up no action; the script waits for the next good one.
    if (!checkOk) return std::string();
    std::string action = TakeAction(script_);
    // The action is already drawn, so a deviating message uses it up, and the refusal replaces it
    // whatever it was, even an approval. This has to stay ahead of the branches below.
    if (Check(text, "message " + std::to_string(requests_.size()), deviations_) > 0)
        action = "reply:DECLINED LAYOUT";
    if (IsExtraAction(action)) return ExtraAnswer(action);
    const std::string verb = ActionVerb(action);
    std::string reply;
    // "approve:123456" becomes "01 123456" for a debit sale and "completed 123456" for a credit
    // sale.
    if (verb == "approve")
        reply = (IsDebit(text) ? "01 " : "completed ") + ActionArgument(action);
    else if (verb == "reply") reply = ActionArgument(action);
    // An unhandled verb or an empty reply text sends nothing, not even the ACK.
    if (reply.empty()) return std::string();
    return std::string(1, kAck) + Frame(reply);
}

}  // namespace peers
