/*
 * Plays the processor's side of two exchanges that share one byte stream, authorization frames and
 * a settlement file in blocks. Feed hands each byte to the frame reader or to the XMODEM receiver;
 * finished frames reach Take, which checks and answers them, and good blocks become records that
 * are checked as they arrive. At EOT the count and order of the collected records are checked, and
 * the framed closing message is expected after that. Feed holds the mutex for its whole run, so
 * Take, CheckCount and CheckOrder work under it and must not lock it again.
 */
#include "peers/hosts/letter_field/letter_field_host.h"

namespace peers {
namespace {

constexpr char kFs = '\x1c';
constexpr size_t kBlockBytes = 132;
constexpr size_t kDataBytes = 128;
constexpr size_t kRecord = 126;
constexpr size_t kMaxFrame = 4096;
const std::string kSigned = kDigitChars + "-";

// compare clips the count to the text's length, so a text shorter than the lead gives false
// instead of throwing.
bool Leads(const std::string& t, const std::string& lead) { return t.compare(0, lead.size(), lead) == 0; }

// Positions count from 1, as in a printed record layout. A start past the end gives an empty text
// where substr would throw. In a record of 126, position 108 with width 19 is exactly the last 19
// characters.
std::string Piece(const std::string& r, size_t at, size_t width) {
    return at - 1 < r.size() ? r.substr(at - 1, width) : std::string();
}

// The rule's maxWidth decides how much is cut out, so a field that is too long does not show as
// such; it shows in the field behind it, if that one is checked.
void Rule(const FieldRule& rule, const std::string& record, size_t at, const std::string& name, DeviationLog& log) {
    CheckField(rule, Piece(record, at, rule.maxWidth), name, log);
}

}  // namespace

// Between blocks each byte is judged alone; inside a block nothing is judged until the block is
// full. A control character among the data is therefore plain data and cannot end the block early.
XmodemReceiver::Event XmodemReceiver::Feed(char c) {
    if (!inBlock_) {
        if (c == kSoh) {
            inBlock_ = true;
            block_.assign(1, c);
            return Event::None;
        }
        if (c == kEot) return Event::Eot;
        if (c == kEnq) return Event::Enq;
        return Event::Outside;
    }
    block_ += c;
    // The end is found by count alone: SOH, number and complement make 3 bytes, then 128 of data
    // and 1 for the sum, 132 together.
    if (block_.size() < kBlockBytes) return Event::None;
    inBlock_ = false;
    // The casts matter where char is signed: block 200 would read as -56 and never add up to 255
    // with its complement.
    const int n = static_cast<unsigned char>(block_[1]);
    const int complement = static_cast<unsigned char>(block_[2]);
    unsigned sum = 0;
    for (size_t i = 3; i < 3 + kDataBytes; ++i) sum += static_cast<unsigned char>(block_[i]);
    // Block 1 must carry 1 and 254. Only the low byte of the sum travels: 128 blanks add up to
    // 4096, which is 0x1000, so their check byte is 0.
    if (n + complement != 255 || (sum & 0xFF) != static_cast<unsigned char>(block_[kBlockBytes - 1])) return Event::Bad;
    // expected_ counts on past 255 while the number on the line has one byte, so the 256th block
    // arrives as number 0 and is still the one expected.
    if (n == expected_ % 256) {
        data_ = block_.substr(3, kDataBytes);
        number_ = n;
        ++expected_;
        return Event::Block;
    }
    // The sender repeats the block before when it missed the ACK. Reporting it apart from Block
    // lets the caller acknowledge it without storing the record twice.
    if (n == (expected_ - 1) % 256) return Event::Repeat;
    return Event::Bad;
}

// The return value is the growth of the log, so one log can serve many records. A wrong length
// ends the check at once, because the positions below would then point into the wrong fields.
int CheckLetterFieldRecord(const std::string& record, const std::string& name, DeviationLog& log) {
    const int before = log.Count();
    if (record.size() != kRecord) {
        log.Add({name, "length", "126", std::to_string(record.size())});
        return log.Count() - before;
    }
    const std::string lead = record.substr(0, 2);
    if (lead == "~N") {
        Rule(Fixed("file header", "~NDCPP3  V002"), record, 1, name, log);
        // The 13 characters of the fixed head and these 113 blanks fill the whole record of 126.
        Rule({"blanks", 113, 113, " ", ""}, record, 14, name, log);
    } else if (lead == "T1" || lead == "F1") {
        Rule({"merchant's setup item", 20, 20, "", ""}, record, 3, name, log);
        Rule({"merchant text 1-4", 4, 4, "", ""}, record, 23, name, log);
        Rule({"month and day", 4, 4, kDigitChars, ""}, record, 27, name, log);
        // Century and year are neighbours, at 31-32 and 33-34, and the seven digits of the record
        // count follow at 35-41, where CheckCount reads them again.
        const std::string century = Piece(record, 31, 2);
        if (century != "19" && century != "20") log.Add({name, "century", "19 or 20", century});
        Rule({"year", 2, 2, kDigitChars, ""}, record, 33, name, log);
        Rule({"record count", 7, 7, kDigitChars, ""}, record, 35, name, log);
    } else if (lead == "H1") {
        Rule({"transaction kind", 1, 1, "0123", ""}, record, 3, name, log);
        Rule({"card kind", 1, 1, "PC", ""}, record, 4, name, log);
        Rule({"account", 20, 20, kDigitChars + " ", ""}, record, 32, name, log);
        Rule({"expiry YYMM", 4, 4, kDigitChars, ""}, record, 52, name, log);
        Rule({"blanks", 2, 2, " ", ""}, record, 56, name, log);
        Rule({"blanks", 5, 5, " ", ""}, record, 84, name, log);
        Rule({"settled amount", 7, 7, kSigned, ""}, record, 89, name, log);
        Rule({"blanks", 5, 5, " ", ""}, record, 96, name, log);
        Rule({"amount", 7, 7, kSigned, ""}, record, 101, name, log);
        Rule({"blanks", 19, 19, " ", ""}, record, 108, name, log);
    } else if (lead == "H2") {
        // Blanks are allowed beside digits here, so a record without a date passes too.
        Rule({"date MMDDYY", 6, 6, kDigitChars + " ", ""}, record, 3, name, log);
        Rule(Fixed("63-68", "000000"), record, 63, name, log);
        Rule(Fixed("75-80", "000000"), record, 75, name, log);
    } else if (lead == "H3") {
        Rule({"tax indicator", 1, 1, "01YN ", ""}, record, 23, name, log);
        Rule({"last field", 3, 3, kSigned, ""}, record, 83, name, log);
    } else if (lead == "L1") {
        Rule({"VAT flag", 1, 1, "YN", ""}, record, 54, name, log);
        Rule({"quantity", 12, 12, kSigned, ""}, record, 57, name, log);
        Rule({"line total", 10, 10, kSigned, ""}, record, 95, name, log);
    } else if (lead == "L2") {
        Rule({"amount flag", 1, 1, "YN", ""}, record, 24, name, log);
        Rule({"line counter", 3, 3, kDigitChars, ""}, record, 37, name, log);
    } else if (lead != "LA" && lead != "LB") {
        // LA and LB are known by their first two characters only; nothing behind those is checked.
        log.Add({name, "record kind", "~N T1 F1 H1 H2 H3 L1 L2 LA LB", lead});
    }
    return log.Count() - before;
}

LetterFieldHost::LetterFieldHost(std::string merchantHeader)
    : merchantHeader_(std::move(merchantHeader)),
      reader_(kMaxFrame),
      tcp_(std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); })) {
    // The server starts only in the body, when every member that Feed touches has been built. The
    // callback keeps this pointer, so the host must stay where it was constructed.
    tcp_->Start();
}

// The server is stopped before any member goes away, since its callback works on them.
LetterFieldHost::~LetterFieldHost() { tcp_->Stop(); }

void LetterFieldHost::Script(const std::vector<std::string>& actions) {
    // New actions join the end of the queue, so several calls add up to one script.
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

void LetterFieldHost::NakOnce(const std::set<int>& arrivals) {
    // The new set replaces the old one. Its numbers count arrivals and not block numbers: damaged
    // blocks and blocks sent again after a NAK count, an acknowledged repeat does not.
    std::lock_guard<std::mutex> g(mu_);
    nakOnce_ = arrivals;
}

void LetterFieldHost::CloseAnswer(const std::string& action) {
    std::lock_guard<std::mutex> g(mu_);
    // Any word other than "approve" makes Take decline the closing message.
    closeAnswer_ = action;
}

void LetterFieldHost::NakEndless(bool endless) {
    std::lock_guard<std::mutex> g(mu_);
    nakEndless_ = endless;
}

std::vector<LetterFieldMessage> LetterFieldHost::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

std::vector<std::string> LetterFieldHost::Records() {
    std::lock_guard<std::mutex> g(mu_);
    return records_;
}

std::string LetterFieldHost::SettlementBytes() {
    std::lock_guard<std::mutex> g(mu_);
    return settlement_;
}

int LetterFieldHost::BlocksArrived() {
    std::lock_guard<std::mutex> g(mu_);
    return arrivals_;
}

bool LetterFieldHost::EndSeen() {
    std::lock_guard<std::mutex> g(mu_);
    // Both flags are needed: EOT alone ends only the blocks, and the second flag is set by the
    // framed closing message, not by an ENQ that stands alone.
    return eot_ && enq_;
}

// "P" and the grave accent; the header; "w" and the status letter; the
// fields by their letters in the order of the table; the closing FS.
int LetterFieldHost::Check(const std::string& text, const std::string& name, DeviationLog& log) const {
    const int before = log.Count();
    const std::vector<std::string> p = CutAt(text, kFs);
    // The minimum also protects the reads below that have no bounds check: up to the expiry the
    // index can reach 6 at most.
    if (p.size() < 12) {
        log.Add({name, "pieces between FS", "at least 12", std::to_string(p.size())});
        return log.Count() - before;
    }
    CheckField(Fixed("message type", "P`"), p[0], name, log);
    if (p[1] != merchantHeader_ && p[1] != merchantHeader_ + "99")
        log.Add({name, "header", merchantHeader_ + " [99]", p[1]});
    CheckField({"status field", 2, 2, "w@ABC", ""}, p[2], name, log);
    if (!Leads(p[2], "w")) log.Add({name, "status field", "w and a letter", p[2]});
    // This index walks the pieces. A required field moves it on by one even when it is wrong, so
    // one bad field is reported and the next is still read in its own place; optional pieces move
    // it only when present.
    size_t at = 3;
    // The merchant's transaction code (the message body) when it has one.
    if (!Leads(p[at], "c") && p[at].size() <= 4) ++at;
    if (!Leads(p[at], "c")) log.Add({name, "account", "c and digits", p[at]});
    else CheckField({"account", 12, 19, kDigitChars, ""}, p[at].substr(1), name, log);
    ++at;
    if (p[at] == "fC") ++at;  // a swiped card's account
    CheckField({"expiry YYMM", 4, 4, kDigitChars, ""}, p[at], name, log);
    // Two-digit texts sort like numbers, so plain text comparison does for 01 to 12. The length
    // test comes first because substr(2) throws on a shorter text.
    if (p[at].size() == 4 && (p[at].substr(2) < "01" || p[at].substr(2) > "12"))
        log.Add({name, "expiry month (YYMM)", "01-12", p[at].substr(2)});
    ++at;
    // A verification value must be followed by "cb1". Without a value one of "cb0", "cb2" or "cb9"
    // may stand here, or nothing at all.
    if (at < p.size() && Leads(p[at], "ca")) {
        CheckField({"verification value", 3, 3, kAlnumChars, ""}, p[at].substr(2), name, log);
        ++at;
        CheckField(Fixed("cb1 after ca", "cb1"), at < p.size() ? p[at] : "", name, log);
        ++at;
    } else if (at < p.size() && (p[at] == "cb0" || p[at] == "cb2" || p[at] == "cb9")) {
        ++at;
    }
    CheckField(Fixed("fC", "fC"), at < p.size() ? p[at] : "", name, log);
    ++at;
    if (at < p.size() && Leads(p[at], "e")) ++at;
    // Checks the piece without its leading letter: "s000123" leaves "000123" for the six-digit
    // rule. A missing piece reads as empty, fails the letter test and is reported with the rule's
    // name.
    auto lead = [&](const std::string& letter, const FieldRule& rule) {
        const std::string got = at < p.size() ? p[at] : std::string();
        if (!Leads(got, letter)) log.Add({name, rule.name, letter + "...", got});
        else CheckField(rule, got.substr(letter.size()), name, log);
        ++at;
    };
    lead("a", {"amount", 4, 12, kAmountChars, ""});
    const std::string o = at < p.size() ? p[at] : std::string();
    // The length test comes first so that substr(4, 3) stays in range, and it also forces at least
    // one digit behind "NVX": "oABCNVX1" passes, "oABCNVX" does not.
    if (!Leads(o, "o") || o.size() < 8 || o.substr(4, 3) != "NVX" ||
        o.find_first_not_of(kDigitChars, 7) != std::string::npos)
        log.Add({name, "o group", "o, 3 characters, NVX, version digits", o});
    ++at;
    lead("s", {"sequence number", 6, 6, kDigitChars, ""});
    const std::string b = at < p.size() ? p[at] : std::string();
    if (b != "bG" && b != "bGP") log.Add({name, "bG", "bG or bGP", b});
    ++at;
    // Takes any number of these optional pieces in any order, but stops before the last one, which
    // has to be left for the test of the closing FS.
    while (at + 1 < p.size() && (Leads(p[at], "u") || Leads(p[at], "k") || Leads(p[at], "j") || Leads(p[at], "xp")))
        ++at;
    // A text that ends in FS leaves one empty piece at the end. When the index has run past the
    // pieces the first condition already holds, so p[at] is not read.
    if (at + 1 != p.size() || !p[at].empty())
        log.Add({name, "end", "the closing FS last", at < p.size() ? p[at] : std::string("missing")});
    return log.Count() - before;
}

std::string LetterFieldHost::Answer(const std::string& action) {
    const std::string verb = ActionVerb(action);
    const std::string arg = ActionArgument(action);
    const std::string fs(1, kFs);
    if (verb == "approve") return "Pp" + fs + "DAPPROVED " + arg + fs + "R0000" + fs + "Z";
    if (verb == "decline") return "Pp" + fs + "D" + arg + fs + "R0005" + fs + "Z";
    // Any other verb gives an empty text, which Take would still frame and send; the extra actions
    // are therefore sorted out before this is called.
    return std::string();
}

// A wrong first, second or last record is noted and the walk goes on, as it does for a line item
// without a transaction. A broken group ends the walk, because it is then unknown where the next
// group starts.
int CheckLetterFieldOrder(const std::vector<std::string>& records, DeviationLog& log) {
    const int before = log.Count();
    // The order of the file: the file header, the batch record with "F" for
    // its first letter, then each card transaction's H1, H2, H3, each
    // followed by the two records of every line item that belongs to it
    // (L1 L2, or LA LB), and last the batch record once more, "T" first.
    const auto kind = [&records](size_t i) { return records[i].substr(0, 2); };
    // The index may be one past the end: with two records in the file the deviation is named
    // "record 3" and shows "none".
    const auto deviate = [&records, &log](size_t i, const std::string& expected) {
        log.Add({"record " + std::to_string(i + 1), "order", expected,
                 i < records.size() ? records[i].substr(0, 2) : std::string("none")});
    };
    if (records.size() < 3) {
        deviate(records.size(), "the file header, the batch record and the batch record again");
        return log.Count() - before;
    }
    if (records[0].compare(0, 7, "~NDCPP3") != 0) deviate(0, "~N (the file header)");
    if (kind(1) != "F1") deviate(1, "F1 (the batch record)");
    const size_t last = records.size() - 1;
    // Comparing from the second character on leaves out the one letter that must differ, so the
    // rest of the closing record has to match the second record exactly.
    if (kind(last) != "T1" || records[last].compare(1, std::string::npos, records[1], 1) != 0)
        deviate(last, "T1, the batch record once more under its own letter");
    bool inTransaction = false;
    for (size_t i = 2; i < last;) {
        const std::string k = kind(i);
        if (k == "H1") {
            // The bound keeps a group from reaching into the closing record, which has been
            // checked apart from this walk.
            if (i + 2 >= last || kind(i + 1) != "H2" || kind(i + 2) != "H3") {
                deviate(i, "H1 H2 H3");
                return log.Count() - before;
            }
            inTransaction = true;
            i += 3;
        } else if (k == "L1" || k == "LA") {
            const std::string second = k == "L1" ? "L2" : "LB";
            if (!inTransaction) deviate(i, "a line item after its card transaction's H1 H2 H3");
            if (i + 1 >= last || kind(i + 1) != second) {
                deviate(i, k + " " + second);
                return log.Count() - before;
            }
            i += 2;
        } else {
            deviate(i, "H1, L1 or LA");
            return log.Count() - before;
        }
    }
    return log.Count() - before;
}

void LetterFieldHost::CheckOrder() { CheckLetterFieldOrder(records_, deviations_); }

void LetterFieldHost::CheckCount() {
    // The trailer's count: every record of the file, itself included.
    for (const std::string& r : records_)
        if (Leads(r, "F1")) {
            // Position 35 is index 34. The number is read as decimal, so its leading zeros do no
            // harm: "0000012" is 12.
            const long count = std::stol(r.substr(34, 7));
            if (count != static_cast<long>(records_.size()))
                deviations_.Add({"settlement", "record count", std::to_string(records_.size()), r.substr(34, 7)});
            return;
        }
    deviations_.Add({"settlement", "trailer", "an F1 record", "none"});
}

// The reader states are members, so a frame or a block may be split over several calls at any
// byte. The answers to everything completed in this call are joined in the order of arrival.
std::string LetterFieldHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out, outside;
    // Frame bytes are gathered and passed on together. This must happen before a block byte is
    // handled, or the answer to a block could overtake the answer to an earlier frame.
    auto flush = [&] {
        if (outside.empty()) return;
        out += FeedFrames(reader_, outside, bad_, [this](const std::string& t, bool ok) { return Take(t, ok); });
        outside.clear();
    };
    for (char c : bytes) {
        // STX opens a frame only between blocks; inside a block it is one of the 128 data bytes or
        // the bytes around them.
        if (frameState_ == 0 && c == kStx && !xmodem_.InBlock()) frameState_ = 1;
        if (frameState_ != 0) {
            outside += c;
            // State 2 is tested before ETX, so the byte after ETX belongs to the frame whatever
            // its value. A check character equal to STX, ETX or EOT thus never reaches the block
            // reader.
            if (frameState_ == 2) frameState_ = 0;
            else if (c == kEtx) frameState_ = 2;
            continue;
        }
        const XmodemReceiver::Event e = xmodem_.Feed(c);
        if (e == XmodemReceiver::Event::Outside) {
            outside += c;
            continue;
        }
        flush();
        // Bytes inside a block pass here too, with the event None, so damaged, refused and
        // repeated blocks are all kept as they came.
        settlement_ += c;
        switch (e) {
            case XmodemReceiver::Event::Block: {
                ++arrivals_;
                // erase takes the number out as it finds it. With 3 in the set the third arrival
                // is refused, and the same block, coming again as the fourth, is taken.
                const bool refuse = nakEndless_ || nakOnce_.erase(arrivals_) > 0;
                if (refuse) {
                    // The block is taken when it comes again.
                    xmodem_.Refuse();
                    out.push_back(kNak);
                    break;
                }
                const std::string& data = xmodem_.Data();
                // A wrong record end is only logged; the record is still stored and acknowledged.
                if (data.compare(kRecord, 2, "\r\n") != 0)
                    deviations_.Add({"block " + std::to_string(arrivals_), "record end", "CR LF", data.substr(kRecord)});
                // Stored before it is checked, so the first record is named "record 1".
                records_.push_back(data.substr(0, kRecord));
                CheckLetterFieldRecord(records_.back(), "record " + std::to_string(records_.size()), deviations_);
                out.push_back(kAck);
                break;
            }
            case XmodemReceiver::Event::Repeat: out.push_back(kAck); break;
            case XmodemReceiver::Event::Bad:
                ++arrivals_;
                deviations_.Add({"block " + std::to_string(arrivals_), "frame", "SOH, number, complement, sum", "damaged"});
                out.push_back(kNak);
                break;
            case XmodemReceiver::Event::Eot:
                eot_ = true;
                // Only now is the file complete, so count and order cannot be judged earlier. What
                // they find goes to the log, and EOT is acknowledged either way.
                CheckCount();
                CheckOrder();
                out.push_back(kAck);
                break;
            case XmodemReceiver::Event::Enq:
                deviations_.Add({"settlement", "ENQ", "inside the framed closing message", "alone"});
                out.push_back(kNak);
                break;
            default: break;
        }
    }
    flush();
    return out;
}

std::string LetterFieldHost::Take(const std::string& text, bool checkOk) {
    // A damaged frame is recorded as well, but it returns before the script is touched, so the
    // next action stays for the next good message.
    messages_.push_back({text, checkOk});
    if (!checkOk) return std::string();
    if (!text.empty() && text.back() == kEnq) {
        // The settlement's closing message: after EOT, the header, "w-1"
        // and ENQ.
        const std::string expected = merchantHeader_ + std::string(1, kFs) + "w-1" + std::string(1, kFs) + kEnq;
        // Counting starts here, so a closing message that comes early or is worded wrongly is
        // declined even when the set answer is "approve".
        const int before = deviations_.Count();
        if (!eot_) deviations_.Add({"settlement", "closing message", "after EOT", "before it"});
        if (text != expected) deviations_.Add({"settlement", "closing message", ShowControls(expected), ShowControls(text)});
        enq_ = true;
        const bool approve = closeAnswer_ == "approve" && deviations_.Count() == before;
        return std::string(1, kAck) + Frame(Answer(approve ? "approve:SETTLED" : "decline:REFUSED"));
    }
    // The action is taken before the check, so a message refused for its layout uses up its own
    // entry and the later entries stay with their messages.
    std::string action = TakeAction(script_);
    if (Check(text, "message " + std::to_string(messages_.size()), deviations_) > 0) action = "decline:LAYOUT";
    if (IsExtraAction(action)) return ExtraAnswer(action);
    return std::string(1, kAck) + Frame(Answer(action));
}

}  // namespace peers
