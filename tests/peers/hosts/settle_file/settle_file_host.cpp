#include "peers/hosts/settle_file/settle_file_host.h"

namespace peers {

SettleFileHost::SettleFileHost(std::string item)
    : item_(std::move(item)),
      tcp_(std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); })) {
    tcp_->Start();
}

SettleFileHost::~SettleFileHost() { Stop(); }

void SettleFileHost::Stop() { tcp_->Stop(); }

void SettleFileHost::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

std::vector<std::string> SettleFileHost::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

// The settlement message: the merchant's host item as the header, its FS,
// then "@" and the net amount of the batch ("-" first when it is a credit
// balance), and nothing behind it.
int SettleFileHost::Check(const std::string& text, const std::string& name, DeviationLog& log) const {
    const Layout settlement{"settlement",
                            '\x1c',
                            {Fixed("header: the merchant's host item", item_),
                             {"@ and the net amount", 5, 14, kAmountChars + "@-", ""}}};
    const int found = CheckLayout(settlement, text, name, log);
    const std::vector<std::string> pieces = CutAt(text, '\x1c');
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
    if (Check(text, "message " + std::to_string(requests_.size()), deviations_) > 0) action = "refuse:LAYOUT";
    if (IsExtraAction(action)) return ExtraAnswer(action);
    const std::string reply = Reply(action);
    if (reply.empty()) return std::string();
    return std::string(1, kAck) + Frame(reply);
}

}  // namespace peers
