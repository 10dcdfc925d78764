/*
 * Answers a payment terminal over TCP by script and keeps books of what it approved and what was
 * settled. Feed takes each good frame: one without a block number goes through Read, Check and
 * Answer, a numbered one through CheckBlock into the running settlement. Check must come before
 * Answer, because it fills in the amount that the replies and the books use. Earlier messages are
 * kept, since a resend is judged against the last one of the same sequence number. Feed holds the
 * mutex throughout, so the methods it calls must not lock it.
 */
#include "peers/hosts/pl/pl_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace peers {

namespace {

const char kFs = '\x1c';
const char kUs = '\x1f';
const std::string kHex = "0123456789ABCDEF";

// An empty text fails, so a missing field does not pass as a well-formed one.
bool AllOf(const std::string& t, const std::string& chars) {
    return !t.empty() && t.find_first_not_of(chars) == std::string::npos;
}

bool OneOf(int v, std::initializer_list<int> set) {
    for (int s : set)
        if (s == v) return true;
    return false;
}

// The host's message types: keyed (20, 09, 04, 61, 47, 31, 02, 72), from
// the stripe (10, 03, 58, 30, 01, 70), and those with cash back.
const std::initializer_list<int> kKeyed = {0x20, 0x09, 0x04, 0x61, 0x47, 0x31, 0x02, 0x72};
const std::initializer_list<int> kSwiped = {0x10, 0x03, 0x58, 0x30, 0x01, 0x70};
const std::initializer_list<int> kCashback = {0x03, 0x04};

struct Pair {
    int first, resend;
};
// The type of a first attempt and the type its resends must carry: a message sent as 10 comes
// again as 16.
const Pair kResend[] = {{0x10, 0x16}, {0x20, 0x26}, {0x09, 0x45}, {0x58, 0x63}, {0x61, 0x67},
                        {0x47, 0x49}, {0x04, 0x06}, {0x30, 0x36}, {0x31, 0x37}, {0x01, 0x07},
                        {0x02, 0x08}, {0x70, 0x73}, {0x72, 0x74}};

// Only the first column is searched, so a type that is already a resend maps to itself: 10 becomes
// 16 on the second attempt and stays 16 on the third. A type without an entry also keeps its
// value.
int ResendType(int type) {
    for (const Pair& p : kResend)
        if (p.first == type) return p.resend;
    return type;
}

std::string TypeText(int type) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", type & 0xFF);
    return buf;
}

}  // namespace

// The reply starts with "0" in place of the attempt digit and repeats header positions 2-13, so it
// carries the sequence number of its request. Status "00" and code "123456" make the part behind
// those "12000123456", followed by FS and the amount.
std::string PlApproval(const PlMessage& m, const std::string& code, const std::string& status) {
    return "0" + m.header.substr(1, 12) + "12" + status + "0" + code + kFs + m.amount + kFs +
           "AUTH CODE:" + code + kFs + kFs + kFs + "0502" + kFs;
}

// Built like the approval, but with no code: FS follows the "0" behind the status directly, and
// the reason stands where the approval has its code text.
std::string PlDecline(const PlMessage& m, const std::string& status, const std::string& reason) {
    return "0" + m.header.substr(1, 12) + "12" + status + "0" + kFs + m.amount + kFs + reason + kFs +
           "ODMOWA" + kFs;
}

// Splits without judging. A part is set only when the header is long enough to hold it, and
// otherwise keeps its default for Check to report.
PlMessage PlHost::Read(const std::string& text) {
    PlMessage m;
    m.text = text;
    const size_t fs = text.find(kFs);
    m.header = text.substr(0, fs);
    if (fs != std::string::npos) m.body = text.substr(fs + 1);
    if (!m.header.empty() && m.header[0] >= '1' && m.header[0] <= '9') m.attempt = m.header[0] - '0';
    if (m.header.size() >= 13) m.sequence = m.header.substr(9, 4);
    if (m.header.size() >= 19) {
        const std::string t = m.header.substr(17, 2);
        // The character test comes first because strtol would also accept signs, blanks and lower
        // case. The two characters are read as hex, so "20" becomes 0x20, the form the type lists
        // use.
        if (AllOf(t, kHex)) m.type = static_cast<int>(std::strtol(t.c_str(), nullptr, 16));
    }
    return m;
}

int PlHost::Check(const PlTerminal& t, PlMessage& m, const PlMessage* previous,
                  const std::string& name, DeviationLog& log) {
    const int before = log.Count();
    // Only the length of this pattern is used; the zeros hold the places of the sequence number
    // and the message type. With the length right, the cuts at fixed positions below stay inside
    // the header.
    const std::string want = "1" + t.headerStart + "0000" + t.terminal + "00" + t.headerRest;
    if (m.header.size() != want.size()) {
        log.Add({name, "header length", std::to_string(want.size()), std::to_string(m.header.size())});
        return log.Count() - before;
    }
    if (m.attempt < 1 || m.attempt > 4)
        log.Add({name, "header 1 attempt digit", "1-4", m.header.substr(0, 1)});
    CheckField(Fixed("header 2-9 header start", t.headerStart), m.header.substr(1, 8), name, log);
    CheckField({"header 10-13 sequence", 4, 4, kDigitChars, ""}, m.sequence, name, log);
    CheckField(Fixed("header 14-17 terminal", t.terminal), m.header.substr(13, 4), name, log);
    CheckField(Fixed("header 20- header rest", t.headerRest), m.header.substr(19), name, log);
    if (m.attempt > 1) {
        // A frame that comes again as it was is the line's repeat (its
        // answer never came, or came too late), no new attempt.
        if (previous && previous->text == m.text) {
            m.amount = previous->amount;
            return log.Count() - before;
        }
        // An attempt above 1 needs a message before it with the same sequence number and an
        // attempt digit exactly one lower. Attempt 2 of a type 10 message must be type 16 with an
        // unchanged body.
        if (!previous || previous->sequence != m.sequence || m.attempt != previous->attempt + 1)
            log.Add({name, "resend", "the next attempt of the message before", m.header});
        else if (m.type != ResendType(previous->type) || m.body != previous->body)
            log.Add({name, "resend", TypeText(ResendType(previous->type)) + " and the same record",
                     ShowControls(m.text)});
        // The body of a resend is compared but not taken apart, so the amount comes from the
        // earlier message; Answer needs it for the reply and the books.
        if (previous) m.amount = previous->amount;
        return log.Count() - before;
    }
    const bool keyed = OneOf(m.type, kKeyed);
    if (!keyed && !OneOf(m.type, kSwiped)) {
        log.Add({name, "header 18-19 message type", "a type of the host", TypeText(m.type)});
        return log.Count() - before;
    }
    const std::string& b = m.body;
    size_t at = 0;
    if (keyed) {
        // The search starts at 1 to skip the separator that opens the card part.
        const size_t second = b.size() > 1 ? b.find(kUs, 1) : std::string::npos;
        if (b.empty() || b[0] != kUs || second == std::string::npos) {
            log.Add({name, "card (keyed)", "US account US", ShowControls(b)});
            return log.Count() - before;
        }
        CheckField({"account", 12, 19, kDigitChars, ""}, b.substr(1, second - 1), name, log);
        const std::string expiry = b.substr(second + 1, 4);
        CheckField({"expiry (YYMM)", 4, 4, kDigitChars, ""}, expiry, name, log);
        if (expiry.size() == 4) {
            const int month = std::atoi(expiry.substr(2).c_str());
            if (month < 1 || month > 12) log.Add({name, "expiry month", "01-12", expiry.substr(2)});
        }
        // Steps over the separator and the four expiry digits. With a 16-digit account the second
        // separator is at 17, the expiry at 18-21, and the amount starts at 22.
        at = second + 5;
    } else {
        const size_t q = b.find('?');
        // The last condition makes sure that a check byte follows the question mark before it is
        // read.
        if (b.empty() || b[0] != ';' || q == std::string::npos || q + 1 >= b.size()) {
            log.Add({name, "card (swiped)", "; track ? check", ShowControls(b)});
            return log.Count() - before;
        }
        unsigned char x = 0;
        // The check byte is the XOR of all characters from the semicolon to the question mark,
        // both included. For ";1?" that is 3B, 31 and 3F, which gives 35, the character "5".
        for (size_t i = 0; i <= q; ++i) x ^= static_cast<unsigned char>(b[i]);
        if (static_cast<unsigned char>(b[q + 1]) != x) log.Add({name, "track check byte", "", ""});
        // The search for the amount's FS must start behind the check byte, which can have any
        // value, that of FS included.
        at = q + 2;
    }
    const size_t fs = b.find(kFs, at);
    if (fs == std::string::npos) {
        log.Add({name, "amount", "digits and FS", ShowControls(b.substr(at))});
        return log.Count() - before;
    }
    m.amount = b.substr(at, fs - at);
    CheckField({"amount", 1, 12, kDigitChars, ""}, m.amount, name, log);
    const std::string rest = b.substr(fs + 1);
    // The cash-back types need two more FS and a second amount behind the first one's FS; for the
    // other types the record must end there.
    if (OneOf(m.type, kCashback)) {
        if (rest.size() < 3 || rest[0] != kFs || rest[1] != kFs)
            log.Add({name, "cash back", "FS FS amount", ShowControls(rest)});
        else
            CheckField({"cash back", 1, 12, kAmountChars, ""}, rest.substr(2), name, log);
    } else if (!rest.empty()) {
        log.Add({name, "record end", "nothing behind the amount's FS", ShowControls(rest)});
    }
    return log.Count() - before;
}

PlHost::PlHost(PlTerminal terminal, std::vector<std::string> script, int port)
    : terminal_(std::move(terminal)),
      script_(script.begin(), script.end()),
      tcp_([this](const std::string& in) { return Feed(in); }, port) {
    // Started in the body, when the members its callback uses are in place. The callback holds
    // this pointer, so the host must not be moved.
    tcp_.Start();
}

// Stopping first keeps the callback from running on members that are being destroyed.
PlHost::~PlHost() { tcp_.Stop(); }

std::vector<PlMessage> PlHost::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

std::vector<PlBlock> PlHost::Blocks() {
    std::lock_guard<std::mutex> g(mu_);
    return blocks_;
}

std::string PlHost::BlockBytes() {
    std::lock_guard<std::mutex> g(mu_);
    return blockBytes_;
}

namespace {

bool AllDigits(const std::string& t) {
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

// The fixed parts of each record kind, by position (1-based) and text.
struct PlFixed {
    size_t at;
    const char* text;
};

}  // namespace

// Checks one settlement record by its kind, found at positions 4-5, and the block number by the
// place the caller expects. All deviations of a block share one name, with the finding itself in
// the field text.
int PlHost::CheckBlock(const PlBlock& b, int expectedNumber, const std::string& name,
                       DeviationLog& log) {
    int found = 0;
    auto bad = [&](const std::string& what) {
        log.Add(Deviation{name, what, "", ""});
        ++found;
    };
    char number[8];
    // Three digits with leading zeros that start over after 999, so the block after "999" is "000"
    // again.
    std::snprintf(number, sizeof number, "%03d", expectedNumber % 1000);
    if (b.number != number) bad("block number " + b.number + ", expected " + number);
    const std::string& r = b.record;
    if (r.compare(0, 3, "51.") != 0) return found + (bad("no \"51.\" at 1-3"), 0);
    const std::string kind = r.substr(3, 2);
    if (kind == "53" || kind == "54") {
        if (r.size() != 83) bad("record " + kind + " of " + std::to_string(r.size()) + ", not 83");
    }
    if (kind == "52") {
        // "0", DDMM, "00", the batch reference, 12 + 8 + 4 + 3 + 24 + 17.
        if (r.size() < 6 + 4 + 2 + 68) return found + (bad("record 52 too short"), 0);
        // The batch reference has no fixed width, so it is worked out from the length: the other
        // fields take 80 characters, and a record of 90 has a reference of 10.
        const size_t ref = r.size() - (6 + 4 + 2 + 68);
        if (r[5] != '0' || !AllDigits(r.substr(6, 4)) || r.substr(10, 2) != "00")
            bad("record 52 head " + r.substr(5, 7));
        // Start of the fields behind the reference, whose widths give the offsets below: 12 + 8 is
        // 20, with 4 + 3 more 27, and with 24 more 51, where the last 17 characters begin.
        const size_t tail = 12 + ref;
        if (r.substr(tail + 20, 4) != "0001") bad("record 52 field 9 " + r.substr(tail + 20, 4));
        if (r.substr(tail + 27, 24) != std::string(24, ' ')) bad("record 52 field 11 not blank");
        if (r.substr(tail + 51) != std::string(17, '0')) bad("record 52 field 12 not zeros");
    } else if (kind == "53") {
        const PlFixed fixed[] = {{6, "0"}, {63, "1122"}, {79, "00000"}};
        // The table counts positions from 1, so each is lowered by one for substr, while the
        // message shows it as the table has it.
        for (const auto& f : fixed)
            if (r.substr(f.at - 1, std::strlen(f.text)) != f.text)
                bad("record 53 at " + std::to_string(f.at) + ": " + r.substr(f.at - 1, std::strlen(f.text)));
    } else if (kind == "54") {
        const std::string code = r.substr(5, 1);
        if (code != "5" && code != "6" && code != "7") bad("record 54 code " + code);
        if (!AllDigits(r.substr(14, 4))) bad("record 54 date " + r.substr(14, 4));
        if (r[40] != 'X' && r[40] != 'D') bad("record 54 entry " + r.substr(40, 1));
        if (r[41] != '@') bad("record 54 at 42: " + r.substr(41, 1));
        // Twelve characters, either all digits or a minus sign and eleven digits; Feed later adds
        // them up with their sign.
        const std::string amount = r.substr(42, 12);
        if (!AllDigits(amount) && !(amount[0] == '-' && AllDigits(amount.substr(1))))
            bad("record 54 amount " + amount);
        if (r[54] != 'V' && r[54] != ' ') bad("record 54 void mark " + r.substr(54, 1));
        if (std::string("1345").find(r[55]) == std::string::npos) bad("record 54 status " + r.substr(55, 1));
        if (r.substr(70) != std::string(13, '0')) bad("record 54 tail " + r.substr(70));
    } else if (kind == "55") {
        // "0", DDMM, "00", the reference, 9 + 16 + 16 + 16 + 11.
        if (r.size() < 6 + 4 + 2 + 68) return found + (bad("record 55 too short"), 0);
        // Worked out as for kind 52, because here too the fields around the reference take 80
        // characters.
        const size_t ref = r.size() - (6 + 4 + 2 + 68);
        // Start of the nine-digit count. The first field of zeros lies 9 + 16 = 25 behind it and
        // the last one 9 + 3 * 16 = 57.
        const size_t p = 12 + ref;
        if (r[5] != '0' || r.substr(10, 2) != "00") bad("record 55 head " + r.substr(5, 7));
        if (!AllDigits(r.substr(p, 9))) bad("record 55 count " + r.substr(p, 9));
        if (r.substr(p + 25, 16) != std::string(16, '0')) bad("record 55 field 9 not zeros");
        if (r.substr(p + 57) != std::string(11, '0')) bad("record 55 field 11 not zeros");
    } else {
        bad("record kind " + kind);
    }
    return found;
}

std::map<std::string, int64_t> PlHost::Held() {
    std::lock_guard<std::mutex> g(mu_);
    return held_;
}

std::vector<int64_t> PlHost::Settled() {
    std::lock_guard<std::mutex> g(mu_);
    return settled_;
}

// The order of the tests matters: a message whose answer was lost stays unanswered, an identical
// frame gets its stored answer, and only a new one takes an action from the script. The action is
// noted in the message, which Feed stores afterwards.
std::string PlHost::Answer(PlMessage& m) {
    // The key leaves out the attempt digit and the type, so every attempt of a message finds the
    // same entry.
    const std::string key = terminal_.terminal + "/" + m.sequence;
    if (lost_.count(key)) {
        // The message again: the host takes it as the one it holds, and the
        // line loses the answer once more.
        m.action = "lost";
        return std::string();
    }
    // Looked up by the whole text, unlike the lost ones: a resend with a higher attempt digit is a
    // different text and takes a new action.
    if (const auto again = answered_.find(m.text); again != answered_.end()) {
        // A frame it answered, come again: the same answer.
        m.action = "again";
        return again->second;
    }
    std::string action = TakeAction(script_);
    m.action = action;
    if (ActionVerb(action) == "lost" || ActionVerb(action) == "approve") {
        // A settlement-only status approves no sale.
        const std::string arg = ActionArgument(action);
        // The argument is a code and, after a colon, an optional status. "approve:123456" and
        // "approve:123456:00" put the amount on the books, any other status does not. Setting the
        // entry instead of adding to it keeps a message approved twice from counting twice.
        const size_t colon = arg.find(':');
        if (colon == std::string::npos || arg.substr(colon + 1) == "00")
            held_[key] = std::atoll(m.amount.c_str());
    }
    if (ActionVerb(action) == "lost") {
        // The amount is already on the books at this point: the host has approved the sale, only
        // the terminal does not hear of it.
        lost_[key] = true;
        return std::string();
    }
    // These answers are not stored, so the same frame sent again moves on to the next action of
    // the script.
    if (IsExtraAction(action)) return ExtraAnswer(action);
    const std::string verb = ActionVerb(action);
    const std::string arg = ActionArgument(action);
    const size_t colon = arg.find(':');
    // Splits at the first colon: "05:LAYOUT" gives a decline its status "05" and its reason
    // "LAYOUT". Without a colon the whole argument is the first part.
    const std::string first = arg.substr(0, colon);
    const std::string second = colon == std::string::npos ? std::string() : arg.substr(colon + 1);
    std::string reply;
    if (verb == "approve") {
        reply = PlApproval(m, first, second.empty() ? "00" : second);
    } else if (verb == "decline") {
        reply = PlDecline(m, first, second);
    } else if (verb == "other") {
        // Works on a copy, so the message that goes into the history keeps its own sequence
        // number. The reply carries the next one, with "0000" after "9999".
        PlMessage other = m;
        const int n = std::atoi(m.sequence.c_str()) + 1;
        char seq[8];
        std::snprintf(seq, sizeof seq, "%04d", n % 10000);
        if (other.header.size() >= 13) other.header.replace(9, 4, seq);
        reply = PlApproval(other, first, "00");
    } else {
        // For any other verb the argument is sent as the reply text, unchanged.
        reply = arg;
    }
    // Stores the finished answer under the frame's text and returns it in one step, so a repeat
    // gets exactly the same bytes.
    return answered_[m.text] = std::string(1, kAck) + Frame(reply);
}

std::string PlHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    return FeedFrames(reader_, bytes, bad_, [this](const std::string& text, bool checkOk) {
        // A damaged frame returns here, before it can use up an action or enter the history.
        if (!checkOk) return std::string();
        if (reader_.Numbered()) {
            // The kind stays empty when the text is too short to hold it, and none of the tests
            // below then matches.
            PlBlock b{reader_.Heading(), text, text.size() >= 5 ? text.substr(3, 2) : std::string()};
            // The block as it came but its check character, which the
            // reader has found right.
            blockBytes_ += std::string(1, kSoh) + b.number + std::string(1, kStx) + text +
                           std::string(1, kEtx);
            // Each settlement numbers its blocks from "000".
            if (b.kind == "52") settlementFirst_ = blocks_.size();
            const int n = static_cast<int>(blocks_.size());
            // Expects the block's distance from the start of its settlement: with seven blocks
            // stored and the settlement begun at index 5, this one must be "002".
            const int found = CheckBlock(b, static_cast<int>(blocks_.size() - settlementFirst_),
                                         "block " + std::to_string(n + 1), deviations_);
            blocks_.push_back(b);
            // The host's books: a settlement counts once its trailer is
            // accepted, with the amounts of its details.
            if (b.kind == "52") {
                // A header record starts a new sum and drops whatever an unfinished settlement had
                // gathered.
                settling_ = 0;
                settlingRight_ = true;
            }
            // One bad block spoils the whole settlement until the next header record. This stands
            // before the trailer test, so a bad trailer keeps the sum off the books as well.
            if (found != 0) settlingRight_ = false;
            if (b.kind == "54" && found == 0 && text.size() >= 55 && text[54] != 'V')
                settling_ += std::atoll(text.substr(42, 12).c_str());
            if (b.kind == "55" && settlingRight_) settled_.push_back(settling_);
            // Blocks are only taken; the host's word on the settlement
            // answers the trailer, or the first block it cannot read.
            if (found == 0 && b.kind != "55") return std::string(1, kAck);
            return std::string(1, kAck) +
                   Frame(found == 0 ? "5A0000001BATCH GB ACCEPT" : "5A0599999BATCH RJ REFUSE");
        }
        // Numbered blocks have returned by now; from here on the text is a sale message.
        PlMessage m = Read(text);
        // A resend repeats the last message of its sequence number, which
        // another terminal's message may have come between.
        const PlMessage* previous = nullptr;
        // Searched from the newest back, so the latest attempt is found. The pointer leads into
        // messages_ and must not be used after the push_back below, which may move the elements.
        for (auto it = messages_.rbegin(); it != messages_.rend() && !previous; ++it)
            if (it->sequence == m.sequence) previous = &*it;
        if (Check(terminal_, m, previous, "message " + std::to_string(messages_.size() + 1),
                  deviations_) > 0) {
            // The action meant for this message gives way to the decline, so the script does not
            // grow and the later actions stay with their messages.
            if (!script_.empty()) script_.pop_front();
            script_.push_front("decline:05:LAYOUT");
        }
        // Answer runs before the message is stored, so the stored copy already carries its action.
        std::string out = Answer(m);
        messages_.push_back(m);
        return out;
    });
}

}  // namespace peers
