#include "peers/hosts/fixed_record_host.h"

#include <chrono>
#include <thread>

#include "peers/block_host.h"

namespace peers {
namespace {

constexpr char kFs = '\x1c';
constexpr size_t kRecordWidth = 146;
constexpr size_t kLongestMessage = 4096;
constexpr int kLineTurnaroundMs = 50;

// ---- The layout table of the record (places 1-based) -------------------------------------------
//   1        the second character of the sale group's transaction code
//   2-17     account (16 digits, a shorter one blank-filled on the right)
//   18-21    expiry, year first (4 digits)
//   22-31    blanks (no second telephone field on the sale form)
//   32-33    "00"
//   34-39    the transaction's sequence number (6 digits)
//   40-49    characters 11-20 of the merchant's setup item
//   50-57    amount in hundredths, zero-filled (8 digits)
//   58-63    "000000"
//   64-71    blanks (no postal code)
//   72       "Z"
//   73-92    blanks
//   93-102   characters 1-10 of the merchant's setup item
//   103-146  blanks (no address)
// Dial frame: STX, " ", NUL, 0x98, SOH, the status letter ("@" keyed, "A"
// read), the record, the check character, ETX; nothing between SOH and the
// status letter.
// TCP link (a check of the form "AMT", no licence field): the setup item,
// FS, no status letter, the transaction code, FS, the amount in hundredths,
// FS, then ETX and the check character (exclusive-or of everything before
// it); the answer is plain text in STX, text, ETX, check.
// Reply (positional): place 1 "X", place 2 "1" for an approval ("0" a
// refusal), 3-4 "00", 5-10 the sequence number, 11-16 the approval code,
// then blanks up to 146. Its dial frame: STX, " ", NUL, 0x98, the reply,
// the check character (over SOH and the reply, SOH itself not sent; 2, 3,
// 8, 17, 18 and 19 sent as 1), ETX.
// -----------------------------------------------------------------------------------------------

bool AllOf(const std::string& t, const std::string& chars) {
    for (char c : t)
        if (chars.find(c) == std::string::npos) return false;
    return !t.empty();
}

std::string Padded(std::string t, size_t n) {
    t.resize(n, ' ');
    return t;
}

}  // namespace

FixedRecordHost::FixedRecordHost(Frame frame, std::string body, std::string header)
    : frame_(frame), body_(std::move(body)), header_(std::move(header)) {}

FixedRecordHost::~FixedRecordHost() { Stop(); }

void FixedRecordHost::ServeTcp(int port) {
    tcp_ = std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); }, port);
    tcp_->Start();
}

bool FixedRecordHost::ServePty(const std::string& device) {
    sevenBit_ = true;
    line_ = std::make_unique<LinePeer>(
        device,
        [this](const std::string& in) {
            std::string out = Feed(in);
            // A host on a serial line answers after its line turnaround, never
            // in the microsecond a pty allows: the terminal clears what it
            // has received once its message has gone.
            if (!out.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(kLineTurnaroundMs));
            return out;
        },
        true);
    if (!line_->ok()) return false;
    line_->Start();
    return true;
}

void FixedRecordHost::Stop() {
    if (tcp_) tcp_->Stop();
    if (line_) line_->Stop();
}

void FixedRecordHost::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& a : actions) script_.push_back(a);
}

std::vector<std::string> FixedRecordHost::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

int FixedRecordHost::LineCheck(const std::string& covered) {
    int lrc = 0;
    for (unsigned char c : covered) lrc ^= c;
    switch (lrc) {
        case 2:
        case 3:
        case 8:
        case 17:
        case 18:
        case 19:
            return 1;
        default:
            return lrc;
    }
}

std::string FixedRecordHost::Framed(const std::string& text) const {
    if (frame_ == Frame::Tcp) return peers::Frame(text);
    // The answer leaves SOH out of the line; its check covers it all the
    // same, as the request's does.
    const std::string covered = std::string(1, kSoh) + text;
    return std::string("\x02 \x00\x98", 4) + text + static_cast<char>(LineCheck(covered)) + '\x03';
}

// The message is cut by the host's own reading: in the dial frame from STX
// up to ETX (the check character is never ETX there); on the TCP link up to
// ETX and the one character after it.
std::string FixedRecordHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        if (frame_ == Frame::Dial) {
            if (!inFrame_) {
                if (c == kStx) {
                    inFrame_ = true;
                    pending_.assign(1, c);
                }
                continue;
            }
            pending_ += c;
            if (c == kEtx) {
                inFrame_ = false;
                out += Take(pending_);
            } else if (pending_.size() > kLongestMessage) {
                inFrame_ = false;
                log_.Add({"message", "length", "at most 4096", std::to_string(pending_.size())});
            }
            continue;
        }
        if (c == kAck || c == kEot || c == kNak) {
            if (pending_.empty()) continue;
        }
        pending_ += c;
        if (wantCheck_) {
            wantCheck_ = false;
            out += Take(pending_);
            pending_.clear();
        } else if (c == kEtx) {
            wantCheck_ = true;
        } else if (pending_.size() > kLongestMessage) {
            log_.Add({"message", "length", "at most 4096", std::to_string(pending_.size())});
            pending_.clear();
        }
    }
    return out;
}

std::string FixedRecordHost::CheckMessage(const std::string& m, DeviationLog& log) const {
    const std::string name = "message";
    if (frame_ == Frame::Tcp) {
        if (m.size() < 2 || m[m.size() - 2] != kEtx) {
            log.Add({name, "end", "ETX and the check character", ShowControls(m)});
            return std::string();
        }
        int lrc = 0;
        for (size_t i = 0; i + 1 < m.size(); ++i) lrc ^= static_cast<unsigned char>(m[i]);
        if (static_cast<unsigned char>(m.back()) != lrc)
            log.Add({name, "check character", std::to_string(lrc),
                     std::to_string(static_cast<unsigned char>(m.back()))});
        const std::string lead = header_ + kFs;
        if (m.compare(0, lead.size(), lead) != 0) {
            log.Add({name, "header", lead, m.substr(0, lead.size())});
            return std::string();
        }
        // A check of the form "AMT" without a licence field: no status
        // letter, the transaction code, the amount in hundredths and the
        // exchange's separator before its closing call.
        const std::vector<std::string> f =
            CutAt(m.substr(lead.size(), m.size() - 2 - lead.size()), kFs);
        if (f.size() != 3) {
            log.Add({name, "field count", "3", std::to_string(f.size())});
        } else {
            CheckField(Fixed("transaction code (no status letter)", body_), f[0], name, log);
            CheckField({"amount in hundredths", 1, 12, kDigitChars, ""}, f[1], name, log);
            CheckField(Empty("closing"), f[2], name, log);
        }
        return m.substr(0, m.size() - 2);
    }
    const std::string leadIn(sevenBit_ ? "\x02 \x00\x18" : "\x02 \x00\x98", 4);
    if (m.compare(0, 4, leadIn) != 0) {
        log.Add({name, "lead-in",
                 sevenBit_ ? "STX, blank, NUL, 0x98 in seven bits" : "STX, blank, NUL, 0x98",
                 ShowControls(m.substr(0, 4))});
        return std::string();
    }
    if (m.size() < 4 + 1 + 1 + kRecordWidth + 2) {
        log.Add({name, "length", std::to_string(4 + 1 + 1 + kRecordWidth + 2),
                 std::to_string(m.size())});
        return std::string();
    }
    if (m[4] != kSoh)
        log.Add({name, "start of the record part", "SOH", ShowControls(m.substr(4, 1))});
    const std::string covered = m.substr(4, m.size() - 4 - 2);
    const int want = LineCheck(covered);
    if (static_cast<unsigned char>(m[m.size() - 2]) != want)
        log.Add({name, "check character", std::to_string(want),
                 std::to_string(static_cast<unsigned char>(m[m.size() - 2]))});
    if (m.size() != 4 + 1 + 1 + kRecordWidth + 2)
        log.Add({name, "length", std::to_string(4 + 1 + 1 + kRecordWidth + 2),
                 std::to_string(m.size())});
    CheckField({"status letter", 1, 1, "@ABCDEFGHIJKLMNOPQRSTUVWXYZ", ""}, m.substr(5, 1), name,
               log);
    const std::string record = m.substr(6, std::min(kRecordWidth, m.size() - 8));
    CheckRecord(Padded(record, kRecordWidth), name, log);
    return record;
}

void FixedRecordHost::CheckRecord(const std::string& r, const std::string& name,
                                  DeviationLog& log) const {
    auto at = [&](size_t place, size_t width) { return r.substr(place - 1, width); };
    const std::string blank = " ";
    CheckField(Fixed("1 transaction code's second character", body_.substr(1, 1)), at(1, 1), name,
               log);
    std::string account = at(2, 16);
    while (!account.empty() && account.back() == ' ') account.pop_back();
    CheckField({"2-17 account", 12, 16, kDigitChars, ""}, account, name, log);
    CheckField({"18-21 expiry", 4, 4, kDigitChars, ""}, at(18, 4), name, log);
    CheckField(Fixed("22-31 blanks", std::string(10, ' ')), at(22, 10), name, log);
    CheckField(Fixed("32-33", "00"), at(32, 2), name, log);
    CheckField({"34-39 sequence number", 6, 6, kDigitChars, ""}, at(34, 6), name, log);
    CheckField(Fixed("40-49 setup item 11-20",
                     Padded(header_.size() > 10 ? header_.substr(10, 10) : "", 10)),
               at(40, 10), name, log);
    if (!AllOf(at(50, 8), kDigitChars) || at(50, 8) == "00000000")
        log.Add({name, "50-57 amount", "eight digits, not zero", at(50, 8)});
    CheckField(Fixed("58-63", "000000"), at(58, 6), name, log);
    CheckField(Fixed("64-71 blanks", std::string(8, ' ')), at(64, 8), name, log);
    CheckField(Fixed("72", "Z"), at(72, 1), name, log);
    CheckField(Fixed("73-92 blanks", std::string(20, ' ')), at(73, 20), name, log);
    CheckField(Fixed("93-102 setup item 1-10", Padded(header_.substr(0, 10), 10)), at(93, 10), name,
               log);
    CheckField(Fixed("103-146 blanks", std::string(44, ' ')), at(103, 44), name, log);
}

std::string FixedRecordHost::Take(const std::string& message) {
    messages_.push_back(message);
    const int before = log_.Count();
    const std::string record = CheckMessage(message, log_);
    std::string action = TakeAction(script_, "approve:000001");
    if (log_.Count() != before) action = "decline:DECLINED LAYOUT";
    if (IsExtraAction(action)) {
        // The extras in this host's own frame.
        if (action == "silent") return std::string();
        if (action == "ack") return std::string(1, kAck);
        if (action == "garbage:empty") return std::string(1, kAck) + Framed(std::string());
        return std::string(1, kAck) + Framed(std::string("\x11\x7f", 2));
    }
    const std::string verb = ActionVerb(action), arg = ActionArgument(action);
    const std::string sequence = record.size() >= 39 ? record.substr(33, 6) : std::string(6, '0');
    std::string reply;
    if (verb == "approve")
        reply = "X100" + sequence + Padded(arg, 6);
    else if (verb == "decline")
        reply = "X000" + sequence + "000000" + arg;
    else
        reply = arg;
    if (frame_ == Frame::Dial)
        reply = Padded(reply, kRecordWidth);
    else if (verb == "approve")
        reply = "APPROVED " + arg;
    return std::string(1, kAck) + Framed(reply);
}

}  // namespace peers
