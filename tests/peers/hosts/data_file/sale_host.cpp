/*
 * Plays the answering side of a single-sale exchange: bytes arriving on the TCP port are cut into
 * frames, each text is compared with the expected sale, and a scripted reply goes back. Feed takes
 * the lock and hands every frame to Take, which records it, picks the action and lets Reply build
 * the text. The script, the request list and the frame reader are shared between the server's
 * callback and the caller, so Take counts on mu_ being held already.
 */
#include "peers/hosts/data_file/sale_host.h"

namespace peers {

namespace {

constexpr size_t kReplyLength = 28;
constexpr size_t kTextWidth = 12;  // places 1-12
constexpr size_t kRestWidth = 10;  // places 19-28
constexpr char kAvsLetter = 'Y';

std::string Padded(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

}  // namespace

DataFileSaleHost::DataFileSaleHost(std::string item, std::string transactionCode)
    : item_(std::move(item)),
      transactionCode_(std::move(transactionCode)),
      tcp_(std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); })) {
    // Started in the body, when the members the callback uses through Feed have all been built.
    tcp_->Start();
}

DataFileSaleHost::~DataFileSaleHost() { Stop(); }

void DataFileSaleHost::Stop() { tcp_->Stop(); }

void DataFileSaleHost::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

std::vector<std::string> DataFileSaleHost::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

int DataFileSaleHost::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

std::string DataFileSaleHost::Reply(const std::string& action) {
    const std::string verb = ActionVerb(action);
    const std::string arg = ActionArgument(action);
    if (verb == "raw") return arg;
    std::string text, codes;
    if (verb == "approve") {
        text = arg;
        codes = "00000";
    } else if (verb == "decline" && arg.size() >= 6 && arg[5] == ':') {
        // For "decline:00505:LAYOUT" the argument is "00505:LAYOUT": the five digits become places
        // 13-17 of the reply and "LAYOUT" begins at place 1.
        codes = arg.substr(0, 5);
        text = arg.substr(6);
    } else {
        return std::string();
    }
    const std::string head = Padded(text.substr(0, std::min(text.size(), kTextWidth)), kTextWidth);
    const std::string rest = text.size() > kTextWidth ? text.substr(kTextWidth) : std::string();
    // 12 + 5 + 1 + 10 gives the 28 characters; a text longer than 22 loses its end.
    std::string reply = head + codes + kAvsLetter + Padded(rest.substr(0, std::min(rest.size(), kRestWidth)), kRestWidth);
    reply.resize(kReplyLength, ' ');
    return reply;
}

std::string DataFileSaleHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    return FeedFrames(reader_, bytes, bad_, [this](const std::string& text, bool checkOk) { return Take(text, checkOk); });
}

std::string DataFileSaleHost::Take(const std::string& text, bool checkOk) {
    requests_.push_back(text);
    // A frame with a bad check character stays in the request list but uses up no scripted action.
    if (!checkOk) return std::string();
    std::string action = TakeAction(script_);
    // The sale as the host's table has it: the header, then the request the
    // exchange assembled from the form "REF NTE ACT EXP AMT".
    const Layout sale{"single sale",
                      '\x1c',
                      {Fixed("header: setup item", item_),
                       Fixed("status letter (keyed) and transaction code", "@" + transactionCode_),
                       {"REF reference", 0, 16, kAlnumBlankChars, ""},
                       {"NTE note", 0, 16, "", ""},
                       {"ACT account", 12, 19, kDigitChars, ""},
                       {"EXP expiry YYMM", 4, 4, kDigitChars, ""},
                       {"AMT amount in hundredths", 1, 9, kDigitChars, ""}}};
    const std::string name = "message " + std::to_string(requests_.size());
    int found = CheckLayout(sale, text, name, deviations_);
    if (found == 0) {
        // The expiry year first: its month stands behind the year.
        const std::string expiry = CutAt(text, '\x1c')[5];
        // Reached only with a matching layout, so piece 5 exists and holds four digits; "2713"
        // gives month 13 and is recorded.
        const int month = std::stoi(expiry.substr(2));
        if (month < 1 || month > 12) {
            deviations_.Add({name, "EXP expiry YYMM", "a month 01-12 at places 3-4", expiry});
            ++found;
        }
    }
    // The scripted action was already taken, so the messages after a deviating one keep their own
    // actions, and even a scripted "silent" gives way to the refusal.
    if (found > 0) action = "decline:00505:LAYOUT";
    if (IsExtraAction(action)) return ExtraAnswer(action);
    const std::string reply = Reply(action);
    if (reply.empty()) return std::string();
    return std::string(1, kAck) + Frame(reply);
}

}  // namespace peers
