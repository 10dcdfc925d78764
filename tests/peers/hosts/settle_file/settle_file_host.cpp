#include "peers/hosts/settle_file/settle_file_host.h"

namespace peers {

SettleFileHost::SettleFileHost(std::string item)
    : item_(std::move(item)),
      tcp_(std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); })) {
    tcp_->Start();
}

SettleFileHost::~SettleFileHost() { Stop(); }

void SettleFileHost::Stop() { tcp_->Stop(); }

void SettleFileHost::PrivateLabelItem(std::string item) {
    std::lock_guard<std::mutex> g(mu_);
    privateItem_ = std::move(item);
}

// The private-label sale: the entry's host item and its FS, "@" and the
// transaction code, then the account of fifteen digits ("589409" and the
// card's nine) with no expiry behind it and the amount right behind the
// account (no separator in front of the amount, its FS behind it), so the
// piece after the amount's FS is empty; the closing call's empty field ends
// the message. The form's further fields stand between.
int SettleFileHost::CheckPrivateLabel(const std::string& text, const std::string& name, DeviationLog& log) const {
    const std::vector<std::string> pieces = CutAt(text, '\x1c');
    int found = 0;
    auto add = [&](const char* field, const char* expected, const std::string& got) {
        log.Add({name, field, expected, got});
        ++found;
    };
    if (pieces.size() < 5) {
        add("field count", "header, code, account and amount, the amount's FS, the closing field",
            std::to_string(pieces.size()));
        return found;
    }
    const std::string& code = pieces[1];
    if (code.size() != 3 || code[0] != '@' || code.find_first_not_of(kAlnumChars, 1) != std::string::npos)
        add("@ and the transaction code", "@ and two letters or digits", code);
    const std::string& glued = pieces[2];
    const std::string account = glued.substr(0, 15);
    if (account.size() != 15 || account.rfind("589409", 0) != 0 ||
        account.find_first_not_of(kDigitChars) != std::string::npos)
        add("account", "589409 and nine digits", account);
    const std::string amount = glued.size() > 15 ? glued.substr(15) : std::string();
    const size_t dot = amount.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 3 != amount.size() ||
        amount.find_first_not_of(kDigitChars) != dot ||
        amount.find_first_not_of(kDigitChars, dot + 1) != std::string::npos)
        add("amount", "digits, '.', two decimals, right behind the account", amount);
    if (!pieces[3].empty()) add("the amount's FS", "FS behind the amount, then the next field's own", pieces[3]);
    if (!pieces.back().empty()) add("the closing call's field", "empty", pieces.back());
    return found;
}

void SettleFileHost::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

std::vector<std::string> SettleFileHost::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

// Two message kinds, told apart by their field count; both carry the
// sender's status letter "@" in front of the text behind the header. The
// settlement: the merchant's host item as the header, its FS, then "@" and
// the net amount of the batch ("-" first when it is a credit balance), and
// nothing behind it. The authorization of a keyed sale: the header and its
// FS, "@" and the transaction code, the account, the expiry year first, the
// amount with its decimal point, and the closing call's empty field.
int SettleFileHost::Check(const std::string& text, const std::string& name, DeviationLog& log) const {
    const std::vector<std::string> pieces = CutAt(text, '\x1c');
    if (!privateItem_.empty() && pieces[0] == privateItem_) return CheckPrivateLabel(text, name, log);
    if (pieces.size() >= 5) {
        const Layout sale{"keyed sale",
                          '\x1c',
                          {Fixed("header: the merchant's host item", item_),
                           {"@ and the transaction code", 3, 3, kAlnumChars + "@", ""},
                           {"account", 12, 19, kDigitChars, ""},
                           {"expiry YYMM", 4, 4, kDigitChars, ""},
                           {"amount", 4, 12, kAmountChars, ""},
                           Empty("the closing call's field")}};
        int found = CheckLayout(sale, text, name, log);
        if (found == 0 && pieces[1].find('@') != 0) {
            log.Add({name, "status letter", "@ first", pieces[1]});
            ++found;
        }
        if (found == 0) {
            const std::string& amount = pieces[4];
            const size_t dot = amount.find('.');
            if (dot == std::string::npos || dot == 0 || dot + 3 != amount.size() || amount.find('.', dot + 1) != std::string::npos) {
                log.Add({name, "amount", "digits, '.', two decimals", amount});
                ++found;
            }
            const int month = std::stoi(pieces[3].substr(2, 2));
            if (month < 1 || month > 12) {
                log.Add({name, "expiry YYMM", "a month 01-12 in places 3-4", pieces[3]});
                ++found;
            }
        }
        return found;
    }
    const Layout settlement{"settlement",
                            '\x1c',
                            {Fixed("header: the merchant's host item", item_),
                             {"@ and the net amount", 5, 14, kAmountChars + "@-", ""}}};
    const int found = CheckLayout(settlement, text, name, log);
    if (found == 0 && pieces.size() == 2) {
        const std::string& total = pieces[1];
        const size_t dot = total.find('.');
        const size_t digitsFrom = total.size() > 1 && total[1] == '-' ? 2 : 1;
        const bool ok = total.rfind('@', 0) == 0 && dot != std::string::npos && dot + 3 == total.size() &&
                        dot > digitsFrom && total.find_first_not_of(kDigitChars, digitsFrom) == dot &&
                        total.find_first_not_of(kDigitChars, dot + 1) == std::string::npos;
        if (!ok) {
            log.Add({name, "net amount", "@, digits, '.', two decimals", total});
            return found + 1;
        }
    }
    return found;
}

std::string SettleFileHost::Reply(const std::string& action) {
    const std::string verb = ActionVerb(action);
    if (verb == "take") return "1SETTLED " + ActionArgument(action);
    if (verb == "refuse") return "0" + ActionArgument(action);
    // The sale's answer: the verdict in place 1, the terminal's text from
    // place 17 on.
    if (verb == "approve") return "1APPROVED       " + ActionArgument(action);
    // The private-label answer carries its approval code in places 6-10.
    if (verb == "plapprove") return "1APPR" + ActionArgument(action);
    if (verb == "decline") return "0DECLINED       " + ActionArgument(action);
    return std::string();
}

std::string SettleFileHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    return FeedFrames(reader_, bytes, bad_, [this](const std::string& text, bool checkOk) { return Take(text, checkOk); });
}

std::string SettleFileHost::Take(const std::string& text, bool checkOk) {
    requests_.push_back(text);
    if (!checkOk) return std::string();
    std::string action = TakeAction(script_);
    if (Check(text, "message " + std::to_string(requests_.size()), deviations_) > 0)
        action = CutAt(text, '\x1c').size() >= 5 ? "decline:LAYOUT" : "refuse:LAYOUT";
    if (IsExtraAction(action)) return ExtraAnswer(action);
    const std::string reply = Reply(action);
    if (reply.empty()) return std::string();
    return std::string(1, kAck) + Frame(reply);
}

}  // namespace peers
