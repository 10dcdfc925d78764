/*
 * Splits one incoming byte stream between two consumers: bytes the transfer accepts go to it, and
 * the rest are gathered as authorization frames and passed through FeedFrames to Take. Take
 * records each message, draws the next scripted action, checks the layout and builds the reply.
 * Feed holds the mutex for that whole path, so Take relies on the lock and must not take it again.
 * The public calls that touch the script, the messages or the transfer take the same mutex.
 */
#include "peers/hosts/batch_file/batch_file_auth_host.h"

namespace peers {
namespace {

constexpr char kFs = '\x1c';
constexpr size_t kMaxFrame = 4096;

// Pads, then cuts: "AB12" gains two blanks, "APPROVED" becomes "APPROV".
std::string Six(const std::string& text) { return (text + std::string(6, ' ')).substr(0, 6); }

}  // namespace

BatchFileAuthHost::BatchFileAuthHost(std::string merchantHeader)
    : merchantHeader_(std::move(merchantHeader)),
      reader_(kMaxFrame),
      tcp_(std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); })) {
    // Started in the body, once all members exist, because the callback uses them through this.
    tcp_->Start();
}

BatchFileAuthHost::~BatchFileAuthHost() { tcp_->Stop(); }

std::string BatchFileAuthHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out, frames;
    auto flush = [&] {
        if (frames.empty()) return;
        out += FeedFrames(reader_, frames, bad_, [this](const std::string& text, bool ok) { return Take(text, ok); });
        frames.clear();
    };
    for (char c : bytes) {
        // The transfer is offered a byte only between frames, since a frame's text or check
        // character may equal one of its control bytes.
        if (frameState_ == 0 && transfer_.Takes(c)) {
            // Earlier frames are answered first, so replies leave in the order the input came.
            flush();
            out += transfer_.Feed(c);
            continue;
        }
        // STX, text, ETX, check runs 0, 1, 1, 2, 0. State 2 is tested before ETX, so a check
        // character equal to ETX still closes the frame. The state is a member and survives a
        // frame split over two calls.
        if (frameState_ == 0 && c == kStx) frameState_ = 1;
        else if (frameState_ == 2) frameState_ = 0;
        else if (frameState_ == 1 && c == kEtx) frameState_ = 2;
        frames += c;
    }
    flush();
    return out;
}

void BatchFileAuthHost::TransferSilent(bool silent) {
    std::lock_guard<std::mutex> g(mu_);
    transfer_.Silent(silent);
}

void BatchFileAuthHost::TransferReply(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    transfer_.ReplyFile(bytes);
}

std::string BatchFileAuthHost::TransferredFile() {
    std::lock_guard<std::mutex> g(mu_);
    return transfer_.File();
}

std::string BatchFileAuthHost::TransferAnnounced() {
    std::lock_guard<std::mutex> g(mu_);
    return transfer_.Announced();
}

bool BatchFileAuthHost::TransferComplete() {
    std::lock_guard<std::mutex> g(mu_);
    return transfer_.Complete();
}

void BatchFileAuthHost::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

std::vector<BatchFileAuthMessage> BatchFileAuthHost::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

// Header and its FS; the status letter; account, expiry YYMM, amount with
// two decimals; the closing call's empty piece; nothing after it.
int BatchFileAuthHost::Check(const std::string& text, const std::string& name, DeviationLog& log) const {
    const int before = log.Count();
    const std::vector<std::string> pieces = CutAt(text, kFs);
    CheckField(Fixed("merchant header", merchantHeader_), pieces[0], name, log);
    // Four FS make five pieces; any other count returns before the later indexes are used.
    if (pieces.size() != 5) {
        log.Add({name, "pieces between FS", "5", std::to_string(pieces.size())});
        return log.Count() - before;
    }
    const std::string& first = pieces[1];
    CheckField({"status letter", 1, 1, "@ABC", ""}, first.substr(0, 1), name, log);
    CheckField({"account", 12, 19, kDigitChars, ""}, first.size() > 1 ? first.substr(1) : "", name, log);
    CheckField({"expiry YYMM", 4, 4, kDigitChars, ""}, pieces[2], name, log);
    // The month comes last: "2612" passes, "1226" yields 26 and is logged.
    if (pieces[2].size() == 4) {
        const int month = std::stoi(pieces[2].substr(2, 2));
        if (month < 1 || month > 12) log.Add({name, "expiry month (YYMM)", "01-12", pieces[2].substr(2, 2)});
    }
    const std::string& amount = pieces[3];
    const size_t dot = amount.find('.');
    // The point and two decimals make three: "12.50" has size 5 and its point at 2.
    if (dot == std::string::npos || amount.size() - dot != 3)
        log.Add({name, "amount", "digits, point, two decimals", amount});
    else
        CheckField({"amount", 4, 12, kAmountChars, ""}, amount, name, log);
    // The closing call's FS ends the record: nothing after it.
    CheckField(Empty("after the closing FS"), pieces[4], name, log);
    return log.Count() - before;
}

std::string BatchFileAuthHost::Answer(const std::string& action) {
    const std::string verb = ActionVerb(action);
    const std::string arg = ActionArgument(action);
    if (verb == "approve") return "0" + Six(arg);
    if (verb == "refer") return " " + Six(arg);
    if (verb == "decline") return "5" + Six(arg);
    if (verb == "text") return arg;
    return std::string();
}

std::string BatchFileAuthHost::Take(const std::string& text, bool checkOk) {
    messages_.push_back({text, checkOk});
    // A failed check character uses up no scripted action.
    if (!checkOk) return std::string();
    // Drawn before the layout check, so a deviating message still consumes its action and the
    // script stays in step.
    std::string action = TakeAction(script_);
    if (Check(text, "message " + std::to_string(messages_.size()), deviations_) > 0) action = "decline:LAYOUT";
    if (IsExtraAction(action)) return ExtraAnswer(action);
    return std::string(1, kAck) + Frame(Answer(action));
}

}  // namespace peers
