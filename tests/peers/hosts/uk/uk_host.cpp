/*
 * Plays the host's side of a framed card dialogue: it cuts a request into header and fields,
 * compares it with expected layouts, and answers with the next scripted action. Feed drives this
 * under one mutex, in the order Read, Check, Answer, store. The order matters because a resend is
 * judged against the last stored message, and because Answer notes its action in the message
 * before it is kept. A message with deviations loses its scripted action to a decline, so the
 * script still moves on by one per message.
 */
#include "peers/hosts/uk/uk_host.h"

#include <cstdio>
#include <cstdlib>

namespace peers {

namespace {

const std::string kHex = "0123456789ABCDEF";

// Empty text fails too, so a missing value is reported like a malformed one.
bool AllOf(const std::string& t, const std::string& chars) {
    return !t.empty() && t.find_first_not_of(chars) == std::string::npos;
}

bool OneOf(int v, std::initializer_list<int> set) {
    for (int s : set)
        if (s == v) return true;
    return false;
}

// The message types the host takes for a sale, a refund and their
// card-not-present forms, and those that carry cash back.
const std::initializer_list<int> kCashbackTypes = {0x03, 0x04, 0x75, 0x76};
// These types select CheckKeyed for the first field; the other first types go to CheckSwiped. 0x04
// and 0x76 are cash-back types as well, so a keyed card can come with the eight-field record.
const std::initializer_list<int> kKeyedTypes = {0x20, 0x21, 0x22, 0x09, 0x04, 0x76, 0x55,
                                                0x50, 0x61, 0x47, 0x33, 0x31, 0x02, 0x72};
// Types allowed on attempt 1. The resend codes of kResend are left out, so a resend code under
// attempt digit 1 is reported. A type added to kKeyedTypes or kCashbackTypes has to be listed here
// too, or Check stops before it looks at the fields.
const std::initializer_list<int> kFirstTypes = {
    0x10, 0x11, 0x14, 0x40, 0x83, 0x32, 0x30, 0x01, 0x70, 0x58, 0x86, 0x25, 0x03, 0x75,
    0x20, 0x21, 0x22, 0x09, 0x04, 0x76, 0x55, 0x50, 0x61, 0x47, 0x33, 0x31, 0x02, 0x72};

// The resend types of the host's table.
struct Pair {
    int first, resend;
};
const Pair kResend[] = {{0x11, 0x17}, {0x14, 0x15}, {0x10, 0x16}, {0x25, 0x28}, {0x21, 0x27},
                        {0x22, 0x23}, {0xA3, 0xA4}, {0x20, 0x26}, {0x09, 0x45}, {0xA1, 0xA2},
                        {0x40, 0x46}, {0x83, 0x85}, {0x58, 0x63}, {0x86, 0x88}, {0x55, 0x56},
                        {0x50, 0x52}, {0xA5, 0xA6}, {0x61, 0x67}, {0x47, 0x49}, {0x76, 0x78},
                        {0x04, 0x06}, {0x32, 0x34}, {0x30, 0x36}, {0x33, 0x35}, {0x31, 0x37},
                        {0x01, 0x07}, {0x02, 0x08}, {0x60, 0x68}, {0x70, 0x73}, {0x72, 0x74}};

// The mask limits the text to two digits; an unread type of -1 shows as FF.
std::string TypeText(int type) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", type & 0xFF);
    return buf;
}

// The swiped card field: ";" track "?" and its check character, "0" plus
// the exclusive-or of ";" track "?" modulo 16.
void CheckSwiped(const std::string& f, const std::string& name, DeviationLog& log) {
    // The end mark is looked for by position, not by search, because the check character can
    // itself be "?" (remainder 15). Four characters are the least that leave one for the track.
    if (f.size() < 4 || f[0] != ';' || f[f.size() - 2] != '?') {
        log.Add({name, "card (swiped)", "; track ? check", ShowControls(f)});
        return;
    }
    const std::string track = f.substr(1, f.size() - 3);
    if (!AllOf(track, "0123456789=") || track.find('=') == std::string::npos)
        log.Add({name, "track 2", "digits and one \"=\"", track});
    unsigned char x = 0;
    // The last character stays out of the sum. For ";1=2?" the bytes 3B 31 3D 32 3F give 3A, which
    // is 58; 58 modulo 16 is 10, so the check character is ":".
    for (size_t i = 0; i + 1 < f.size(); ++i) x ^= static_cast<unsigned char>(f[i]);
    const char want = static_cast<char>('0' + x % 16);
    if (f.back() != want)
        log.Add({name, "track check character", std::string(1, want), std::string(1, f.back())});
}

// The keyed card field: US account US, the expiry YYMM, and the issue
// number behind a US when the card has one.
void CheckKeyed(const std::string& f, const std::string& name, DeviationLog& log) {
    // The search starts behind the leading US, so it finds the one that closes the account.
    const size_t second = f.size() > 1 ? f.find(kUkUs, 1) : std::string::npos;
    if (f.empty() || f[0] != kUkUs || second == std::string::npos) {
        log.Add({name, "card (keyed)", "US account US", ShowControls(f)});
        return;
    }
    CheckField({"account", 12, 19, kDigitChars, ""}, f.substr(1, second - 1), name, log);
    const std::string rest = f.substr(second + 1);
    const std::string expiry = rest.substr(0, 4);
    CheckField({"expiry (YYMM)", 4, 4, kDigitChars, ""}, expiry, name, log);
    // A short expiry has been passed to CheckField already; its month is looked at only when all
    // four characters are there.
    if (expiry.size() == 4) {
        // Letters turn into 0 here and so fall outside 1-12 as well.
        const int month = std::atoi(expiry.substr(2).c_str());
        if (month < 1 || month > 12) log.Add({name, "expiry month", "01-12", expiry.substr(2)});
    }
    // The issue number is optional, but whatever follows the expiry must start with US. A US with
    // nothing behind it leaves an empty number, below the minimum of one digit.
    if (rest.size() > 4) {
        if (rest[4] != kUkUs)
            log.Add({name, "issue number separator", "US", ShowControls(rest.substr(4, 1))});
        else
            CheckField({"issue number", 1, 2, kDigitChars, ""}, rest.substr(5), name, log);
        // "00" meets the length and digit rule above, so it needs a test of its own.
        if (rest.substr(5) == "00") log.Add({name, "issue number", "not 00", "00"});
    }
}

}  // namespace

// Returning an unlisted type unchanged is what makes later attempts work: 0x10 becomes 0x16 on
// attempt 2, and 0x16 stays 0x16 on attempt 3. 0x03 and 0x75 have no pair and keep their code
// throughout.
int UkHost::ResendType(int type) {
    for (const Pair& p : kResend)
        if (p.first == type) return p.resend;
    return type;
}

// The code is padded with blanks or cut to six characters. The copied header part ends with the
// sequence number, which ties the reply to its request. A record without a second field gives an
// empty amount.
std::string UkApproval(const UkMessage& m, const std::string& code, const std::string& response) {
    std::string c = code;
    c.resize(6, ' ');
    const std::string amount = m.fields.size() > 1 ? m.fields[1] : std::string();
    return "0" + m.header.substr(1, 12) + "12" + response + "0" + c + kUkFs + amount + kUkFs +
           "AUTH CODE:" + c + kUkFs + kUkFs;
}

std::string UkDecline(const UkMessage& m, const std::string& response, const std::string& reason) {
    const std::string amount = m.fields.size() > 1 ? m.fields[1] : std::string();
    return "0" + m.header.substr(1, 12) + "12" + response + "0" + kUkFs + amount + kUkFs + reason +
           kUkFs + "CALL BANK" + kUkFs;
}

// Nothing is reported here: what can't be read keeps its default (attempt 0, empty sequence, type
// -1) and Check judges it. Without an FS the whole text becomes the header and the fields stay
// empty. Lower-case hex digits leave the type at -1.
UkMessage UkHost::Read(const std::string& text) {
    UkMessage m;
    m.text = text;
    const size_t fs = text.find(kUkFs);
    m.header = text.substr(0, fs);
    if (fs != std::string::npos) m.fields = CutAt(text.substr(fs + 1), kUkFs);
    if (!m.header.empty() && m.header[0] >= '1' && m.header[0] <= '9') m.attempt = m.header[0] - '0';
    if (m.header.size() >= 13) m.sequence = m.header.substr(9, 4);
    if (m.header.size() >= 19) {
        const std::string t = m.header.substr(17, 2);
        if (AllOf(t, kHex)) m.type = static_cast<int>(std::strtol(t.c_str(), nullptr, 16));
    }
    return m;
}

int UkHost::Check(const UkTerminal& t, const UkMessage& m, const UkMessage* previous,
                  const std::string& name, DeviationLog& log) {
    const int before = log.Count();
    // Only the length of this model header is used. Once the lengths agree, the fixed positions
    // below can be cut out without running past the end.
    const std::string want = "1" + t.headerStart + "0000" + t.terminal + "00" + t.headerRest;
    if (m.header.size() != want.size()) {
        log.Add({name, "header length", std::to_string(want.size()),
                 std::to_string(m.header.size())});
        return log.Count() - before;
    }
    // An attempt of 0 is reported here and then handled as a first attempt.
    if (m.attempt < 1 || m.attempt > 4)
        log.Add({name, "header 1 attempt digit", "1-4", m.header.substr(0, 1)});
    CheckField(Fixed("header 2-9 header start", t.headerStart), m.header.substr(1, 8), name, log);
    CheckField({"header 10-13 sequence", 4, 4, kDigitChars, ""}, m.sequence, name, log);
    CheckField(Fixed("header 14-17 terminal", t.terminal), m.header.substr(13, 4), name, log);
    CheckField(Fixed("header 20- header rest", t.headerRest), m.header.substr(19), name, log);
    // The type decides the record layout, so without one the fields can't be judged.
    if (m.type < 0) {
        log.Add({name, "header 18-19 message type", "two upper-case hex digits",
                 m.header.substr(17, 2)});
        return log.Count() - before;
    }
    if (m.attempt > 1) {
        // A resend repeats the message before it under the next attempt
        // digit and the resend type of the first attempt.
        if (!previous || previous->sequence != m.sequence) {
            log.Add({name, "resend", "a message before it with sequence " + m.sequence, "none"});
            return log.Count() - before;
        }
        if (m.attempt != previous->attempt + 1)
            log.Add({name, "attempt digit", std::to_string(previous->attempt + 1),
                     std::to_string(m.attempt)});
        // The resend types are not first types themselves, so every resend
        // carries the resend type of the first attempt.
        if (m.type != ResendType(previous->type))
            log.Add({name, "resend message type", TypeText(ResendType(previous->type)),
                     TypeText(m.type)});
        // The headers differ by design in attempt digit and type, so only the fields are compared.
        // Equality is enough, since the repeated message had its own check.
        if (m.fields != previous->fields)
            log.Add({name, "resent record", ShowControls(previous->text), ShowControls(m.text)});
        return log.Count() - before;
    }
    if (!OneOf(m.type, kFirstTypes)) {
        log.Add({name, "header 18-19 message type", "a sale or refund type", TypeText(m.type)});
        return log.Count() - before;
    }
    const bool cashback = OneOf(m.type, kCashbackTypes);
    // Four fields are card, amount and two empty ends; cash back adds three reserved fields and
    // its own amount before the ends. The wrong count ends the check, as the indexes below rely on
    // it.
    const size_t count = cashback ? 8 : 4;
    if (m.fields.size() != count) {
        log.Add({name, "record field count", std::to_string(count),
                 std::to_string(m.fields.size())});
        return log.Count() - before;
    }
    if (OneOf(m.type, kKeyedTypes))
        CheckKeyed(m.fields[0], name, log);
    else
        CheckSwiped(m.fields[0], name, log);
    CheckField({"amount", 1, 12, kDigitChars, ""}, m.fields[1], name, log);
    if (cashback) {
        CheckField(Empty("reserved 1"), m.fields[2], name, log);
        CheckField(Empty("reserved 2"), m.fields[3], name, log);
        CheckField(Empty("reserved 3"), m.fields[4], name, log);
        CheckField({"cash back", 1, 12, kDigitChars, ""}, m.fields[5], name, log);
        // An empty field also counts as zero here. Otherwise the amount includes the cash back:
        // 2500 with 500 back passes, 500 with 500 is reported.
        if (m.fields[5].find_first_not_of('0') == std::string::npos)
            log.Add({name, "cash back", "not zero", m.fields[5]});
        else if (std::atoll(m.fields[5].c_str()) >= std::atoll(m.fields[1].c_str()))
            log.Add({name, "amount", "the total, above the cash back", m.fields[1]});
        CheckField(Empty("end 1"), m.fields[6], name, log);
        CheckField(Empty("end 2"), m.fields[7], name, log);
    } else {
        CheckField(Empty("end 1"), m.fields[2], name, log);
        CheckField(Empty("end 2"), m.fields[3], name, log);
    }
    return log.Count() - before;
}

UkHost::UkHost(UkTerminal terminal, std::vector<std::string> script, int port)
    : terminal_(std::move(terminal)),
      script_(script.begin(), script.end()),
      tcp_([this](const std::string& in) { return Feed(in); }, port) {
    // Started in the body, when all members exist, because the callback runs Feed on this object.
    tcp_.Start();
}

// The server is stopped before the members its callback uses are destroyed.
UkHost::~UkHost() { tcp_.Stop(); }

std::vector<UkMessage> UkHost::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

int UkHost::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

// Runs with mu_ held by Feed, so it must not lock it again. It takes one action off the script.
std::string UkHost::Answer(UkMessage& m) {
    std::string action = TakeAction(script_);
    m.action = action;
    if (IsExtraAction(action)) return ExtraAnswer(action);
    const std::string verb = ActionVerb(action);
    const std::string arg = ActionArgument(action);
    // Only the first colon splits: "approve:123456:05" gives code 123456 and response 05.
    const size_t colon = arg.find(':');
    const std::string first = arg.substr(0, colon);
    const std::string second = colon == std::string::npos ? std::string() : arg.substr(colon + 1);
    std::string reply;
    if (verb == "approve") {
        reply = UkApproval(m, first, second.empty() ? "00" : second);
    } else if (verb == "decline") {
        reply = UkDecline(m, first, second);
    } else if (verb == "other") {
        UkMessage other = m;
        // The echoed sequence is one higher and wraps from 9999 to 0000, so it keeps its four
        // header positions. Only the copy is changed.
        const int n = std::atoi(m.sequence.c_str()) + 1;
        char seq[8];
        std::snprintf(seq, sizeof seq, "%04d", n % 10000);
        if (other.header.size() >= 13) other.header.replace(9, 4, seq);
        reply = UkApproval(other, first, "00");
    } else if (verb == "late") {
        return AnswerLate(tcp_, later_, lateBy_, UkApproval(m, first, "00"));
    } else if (verb == "drop") {
        return AnswerDropped(tcp_, later_, UkApproval(m, first, "00"));
    } else {
        // The whole argument is used, not its first part, so a reply text may contain colons.
        reply = arg;  // "reply:TEXT"
    }
    return std::string(1, kAck) + Frame(reply);
}

std::string UkHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    return FeedFrames(reader_, bytes, bad_, [this](const std::string& text, bool checkOk) {
        // A frame that fails its check is not stored and uses up no action.
        if (!checkOk) return std::string();
        UkMessage m = Read(text);
        // The pointer leads into messages_ and must not be used after the push_back below, which
        // may move the elements.
        const UkMessage* previous = messages_.empty() ? nullptr : &messages_.back();
        if (Check(terminal_, m, previous, "message " + std::to_string(messages_.size() + 1),
                  deviations_) > 0) {
            // Never approved: the script's answer gives way to a decline.
            if (!script_.empty()) script_.pop_front();
            // The decline takes the place of the front action; with an empty script it is still
            // sent.
            script_.push_front("decline:05:LAYOUT");
        }
        std::string out = Answer(m);
        messages_.push_back(m);
        return out;
    });
}

}  // namespace peers
