/*
 * Plays the host for two check and card protocols, over TCP or a serial line, and notes where a
 * message departs from its layout. Both transports pass bytes to Feed, which locks and gives them
 * one at a time to FeedC or Feed7. Once a message is complete, a Finish method records it, checks
 * it and chooses the next scripted action, and AnswerC or Answer7 words the reply. Everything
 * below Feed runs with mu_ held, so those methods must not call the public accessors, which lock
 * the same non-recursive mutex.
 */
#include "peers/hosts/fixed_check/fixed_check_host.h"
#include <chrono>
#include <thread>

#include <cstdio>

#include "peers/hosts/fixed_check/crc16_buypass.h"

namespace peers {
namespace {

constexpr char kFs = '\x1c';
constexpr char kLf = '\x0a';
constexpr char kCr = '\x0d';

// ---- The layout table -------------------------------------------------------------------------
// "c" authorization record: 35 characters.
//   1-5    merchant           the first five characters of the setup item
//   6-14   reference          nine digits (request field 1, zero-filled)
//   15-30  account            sixteen digits, or sixteen blanks when none
//   31-34  amount             four digits, whole units (the hundredths zero-filled
//                             to six, their first four)
//   35     CR
// "c" settlement, after STX: lines each ended by LF.
//   header (44): "AA8.4", the setup item's characters 6-15, date MMDDCCYY,
//                time HHMMSS, count (3 digits), total (12, blanks then
//                digits with two decimals)
//   detail (45): "T1", record number (3 digits, from 001 on), "R" or "T",
//                account (16 digits), amount (10, blanks then digits with
//                two decimals), 3 + 2 + 8 characters of the request's tags
//   trailer:     ETX, CRC-16/BUYPASS of every character after STX up to the
//                last LF as four upper-case hexadecimal digits, ETX, CR
// "7" authorization, framed STX text ETX check:
//   setup item, FS, prefix character (food and bar: 8 to 11, else 29 to 32),
//   the form's fields before the amount, then
//     food and bar: amount (digits "." two digits), FS, code, FS, sequence (3)
//     other:        code, FS, amount
//   and last FS, sequence (3) with the order flag (" " or "Y"), FS, the flag.
// "7" check batch, framed: "*C", kind, setup item from its 4th character, "2":
//   HDR  the totals record (38): batch letter, "0", count, three amounts of
//        8 ("-" or "0" first, two decimals), 8 characters of the merchant
//        record with "/" at their 3rd and 6th places
//   DTL  pieces of three amounts of 8, joined by FS
//   TLR  the totals record of the HDR again
// ---------------------------------------------------------------------------------------------

bool Digits(const std::string& t) {
    // Without this an absent field would pass as a number, and callers would go on to convert or
    // compare it.
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

// Empty text passes, so callers that need content test for emptiness themselves.
bool Printable(const std::string& t) {
    for (char c : t)
        if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) > '~') return false;
    return true;
}

// Digits with "." before the last two, at least one digit before it.
bool AmountWithDecimals(const std::string& t) {
    // "0.00" is the shortest valid form. The size test comes first because the subtraction would
    // wrap on shorter text.
    if (t.size() < 4 || t[t.size() - 3] != '.') return false;
    return Digits(t.substr(0, t.size() - 3)) && Digits(t.substr(t.size() - 2));
}

// Right-aligned with leading blanks.
bool RightAlignedAmount(const std::string& t) {
    // A field of blanks alone has no first character and fails; "     12.50" is checked as
    // "12.50".
    const size_t first = t.find_first_not_of(' ');
    return first != std::string::npos && AmountWithDecimals(t.substr(first));
}

// An amount of the check batch: 8 characters, "-" or a digit first.
bool BatchAmount(const std::string& t) {
    // The point is fixed at the sixth character: "00012.50" and "-0012.50" both fit, the sign
    // taking the place of a digit.
    if (t.size() != 8 || t[5] != '.') return false;
    const std::string lead = t.substr(0, 5);
    return (Digits(lead) || (lead[0] == '-' && Digits(lead.substr(1)))) && Digits(t.substr(6));
}

std::vector<std::string> SplitFs(const std::string& t) {
    // Starting with one empty piece means the result always has an element 0, and a closing FS
    // yields an empty last piece.
    std::vector<std::string> out(1);
    for (char c : t) {
        if (c == kFs)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Without a colon the find gives npos and the whole action is the verb, as with "silent".
std::string Verb(const std::string& action) { return action.substr(0, action.find(':')); }
std::string Arg(const std::string& action) {
    const size_t colon = action.find(':');
    // Only the first colon divides, so the argument may contain others.
    return colon == std::string::npos ? std::string() : action.substr(colon + 1);
}

std::string Shown(const std::string& t) {
    std::string out;
    // Unsigned, so that bytes above 7F compare and print as two hexadecimal digits; an FS is shown
    // as "<1C>".
    for (unsigned char c : t) {
        if (c < ' ' || c > '~') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<%02X>", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

FixedCheckHost::FixedCheckHost(const Setup& setup) : setup_(setup) {}

FixedCheckHost::~FixedCheckHost() { Stop(); }

void FixedCheckHost::ServeTcp(int port) {
    tcp_ = std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); }, port);
    tcp_->Start();
}

namespace {
constexpr int kLineTurnaroundMs = 50;
}  // namespace

// Returns false without starting the peer when the device is not usable. With evenParity the
// callback removes the eighth bit before Feed sees the text and puts parity back on the answer if
// the other side used it.
bool FixedCheckHost::ServeLine(const std::string& device, bool evenParity) {
    line_ = std::make_unique<LinePeer>(device, [this, evenParity](const std::string& in) {
        std::string clean = in;
        if (evenParity)
            for (char& c : clean) {
                // A character whose seven bits hold an odd count of ones tells
                // how the line spoke: with its parity bit set, or as eight
                // plain bits. The answer goes back the same way.
                const unsigned v = static_cast<unsigned char>(c);
                // "C" (43) has three ones and arrives as C3 with parity, or as 43 without. "A"
                // (41) has two and looks the same both ways, so it leaves the finding unchanged.
                if (__builtin_popcount(v & 0x7F) & 1) answerWithParity_ = (v & 0x80) != 0;
                c = static_cast<char>(v & 0x7F);
            }
        std::string out = Feed(clean);
        // A host on a serial line answers after its line turnaround, never
        // in the microsecond a pty allows: the engine clears what it has
        // received once its message has gone, as a line's echo is cleared.
        if (!out.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(kLineTurnaroundMs));
        if (evenParity && answerWithParity_)
            for (char& c : out) {
                unsigned v = static_cast<unsigned char>(c) & 0x7F;
                // Makes the count of ones even: 43 goes out as C3, while 41 stays as it is.
                if (__builtin_popcount(v) & 1) v |= 0x80;
                c = static_cast<char>(v);
            }
        return out;
    });
    if (!line_->ok()) return false;
    line_->Start();
    return true;
}

void FixedCheckHost::Stop() {
    // Either pointer is null until its Serve method has run, so stopping a host that never served
    // does nothing.
    if (tcp_) tcp_->Stop();
    if (line_) line_->Stop();
}

void FixedCheckHost::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

void FixedCheckHost::Fallback(const std::string& action) {
    std::lock_guard<std::mutex> g(mu_);
    fallback_ = action;
}

// This and the accessors below return copies made under the lock, so a caller can go through them
// while messages still arrive.
std::vector<FixedMessage> FixedCheckHost::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

std::vector<Deviation> FixedCheckHost::Deviations() {
    std::lock_guard<std::mutex> g(mu_);
    return deviations_;
}

std::string FixedCheckHost::Received() {
    std::lock_guard<std::mutex> g(mu_);
    return received_;
}

std::string FixedCheckHost::SettlementBytes() {
    std::lock_guard<std::mutex> g(mu_);
    return settlement_;
}

std::vector<bool> FixedCheckHost::TrailerChecks() {
    std::lock_guard<std::mutex> g(mu_);
    return trailerChecks_;
}

std::string FixedCheckHost::NextAction() {
    // The fallback is not used up: it answers every request that comes once the script is empty.
    if (script_.empty()) return fallback_;
    std::string a = script_.front();
    script_.pop_front();
    return a;
}

void FixedCheckHost::Deviate(const std::string& message, const std::string& field,
                             const std::string& expected, const std::string& got) {
    deviations_.push_back({message, field, expected, Shown(got)});
    // The mark goes to the newest message, so a message must be in messages_ before its first
    // deviation is reported.
    if (!messages_.empty()) messages_.back().deviates = true;
}

std::string FixedCheckHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    received_ += bytes;
    std::string out;
    // The parse state lives in members, so a message may be spread over several calls, and one
    // call may complete several messages whose answers are joined in order.
    for (char c : bytes) out += setup_.code == Code::Proc57 ? FeedC(c) : Feed7(c);
    return out;
}

// ---- "c" ------------------------------------------------------------------------------------

std::string FixedCheckHost::FeedC(char ch) {
    // Idle looks at the first character to decide what is starting: STX a settlement, ETX its
    // trailer, anything else a detail line if a header was seen, otherwise an authorization. The
    // other states collect until their end mark or length is reached.
    switch (proc57State_) {
        case Proc57State::Idle:
            // The engine acknowledges the settlement's answer with ACK, CR.
            if (ch == kAck && ackAllowed_) {
                ackAllowed_ = false;
                proc57State_ = Proc57State::Ack;
                return std::string();
            }
            // The ACK is accepted only as the very next character after a trailer was answered;
            // any other character ends that allowance.
            ackAllowed_ = false;
            if (ch == kStx) {
                // A settlement (or a settlement sent again) begins.
                settlement_ += ch;
                // The running values start afresh, so a settlement sent again is judged by itself,
                // while settlement_ goes on collecting the bytes of both. The STX enters neither
                // the line nor the CRC.
                inSettlement_ = true;
                headerSeen_ = false;
                crc_ = 0;
                details_ = 0;
                // -1 stands for no readable count; the trailer then leaves out the comparison with
                // the details.
                headerCount_ = -1;
                settlementDeviates_ = false;
                current_.clear();
                proc57State_ = Proc57State::Line;
            } else if (ch == kEtx && inSettlement_) {
                // ETX has this meaning only between lines; inside a line it is ordinary content
                // and would be kept there.
                settlement_ += ch;
                current_ = std::string(1, ch);
                proc57State_ = Proc57State::Trailer;
            } else if (inSettlement_ && headerSeen_) {
                // This character already belongs to the detail line, so it must go into current_
                // or the line would be one short.
                settlement_ += ch;
                current_ = std::string(1, ch);
                proc57State_ = Proc57State::Line;
            } else {
                current_ = std::string(1, ch);
                proc57State_ = Proc57State::Auth;
                // A lone CR is a complete, though too short, record and gets its refusal at once.
                if (ch == kCr) return FinishCAuth();
            }
            return std::string();
        case Proc57State::Auth:
            current_ += ch;
            if (ch == kCr) return FinishCAuth();
            // Bounds the buffer when no CR comes. The overlong record is logged without an answer
            // and takes no action from the script.
            if (current_.size() > 200) {
                messages_.push_back({"auth", current_, false});
                Deviate("auth", "length", "35 characters ending in CR", current_.substr(0, 40));
                proc57State_ = Proc57State::Idle;
            }
            return std::string();
        case Proc57State::Line:
            settlement_ += ch;
            if (ch == kLf) return FinishCLine();
            current_ += ch;
            if (current_.size() > 200) {
                messages_.push_back({"detail", current_, false});
                Deviate("detail", "length", "a line ended by LF", current_.substr(0, 40));
                // FinishCLine, which otherwise sets this, is skipped for an overlong line; the
                // trailer must still be refused.
                settlementDeviates_ = true;
                proc57State_ = Proc57State::Idle;
            }
            return std::string();
        case Proc57State::Ack:
            // One character is awaited, right or wrong, so a missing CR cannot hold the host in
            // this state.
            proc57State_ = Proc57State::Idle;
            if (ch != kCr) {
                messages_.push_back({"ack", std::string(1, ch), false});
                Deviate("ack", "end", "CR after ACK", std::string(1, ch));
            }
            return std::string();
        case Proc57State::Trailer:
            settlement_ += ch;
            current_ += ch;
            // Seven characters are ETX, four hexadecimal digits, ETX and CR. Counting them instead
            // of looking for the CR lets a garbled trailer end too.
            if (current_.size() == 7) return FinishCTrailer();
            return std::string();
    }
    return std::string();
}

std::string FixedCheckHost::FinishCAuth() {
    const std::string r = current_;
    proc57State_ = Proc57State::Idle;
    messages_.push_back({"auth", r, false});
    // A growth of this count at the end tells that one of the checks below failed.
    const size_t before = deviations_.size();
    if (r.size() != 35) {
        Deviate("auth", "length", "35", std::to_string(r.size()));
    } else {
        if (r.substr(0, 5) != setup_.merchant) Deviate("auth", "merchant 1-5", setup_.merchant, r.substr(0, 5));
        if (!Digits(r.substr(5, 9))) Deviate("auth", "reference 6-14", "nine digits", r.substr(5, 9));
        const std::string account = r.substr(14, 16);
        if (!Digits(account) && account != std::string(16, ' '))
            Deviate("auth", "account 15-30", "sixteen digits or blanks", account);
        // An amount of 12.50 is 1250 hundredths, filled to "001250", of which the record carries
        // "0012".
        if (!Digits(r.substr(30, 4))) Deviate("auth", "amount 31-34", "four digits", r.substr(30, 4));
    }
    // Taken even when the record will be refused, so each later message still meets the action
    // scripted for it.
    const std::string action = NextAction();
    if (deviations_.size() != before) return AnswerC("decline:DECLINED LAYOUT", false);
    return AnswerC(action, false);
}

std::string FixedCheckHost::FinishCLine() {
    const std::string line = current_;
    current_.clear();
    proc57State_ = Proc57State::Idle;
    // The LF is not kept in current_ but counts in the CRC, so it is added back here. Starting
    // from crc_ chains the lines; neither the STX nor the trailer passes through this method.
    crc_ = Crc16Buypass(line + std::string(1, kLf), crc_);
    const size_t before = deviations_.size();
    if (!headerSeen_) {
        // Set even if the header proves wrong, so the next line is judged as detail 1 and not as
        // another header.
        headerSeen_ = true;
        messages_.push_back({"header", line, false});
        if (line.size() != 44) {
            Deviate("header", "length", "44", std::to_string(line.size()));
        } else {
            if (line.substr(0, 5) != "AA8.4") Deviate("header", "1-5", "AA8.4", line.substr(0, 5));
            if (line.substr(5, 10) != setup_.merchantPiece)
                Deviate("header", "merchant 6-15", setup_.merchantPiece, line.substr(5, 10));
            const std::string date = line.substr(15, 8);
            // Two-digit strings of equal length sort as their numbers do, so no conversion is
            // needed. The day is held to 01-31 whatever the month.
            const bool dateOk = Digits(date) && date.substr(0, 2) >= "01" && date.substr(0, 2) <= "12" &&
                                date.substr(2, 2) >= "01" && date.substr(2, 2) <= "31" &&
                                (date.substr(4, 2) == "19" || date.substr(4, 2) == "20");
            if (!dateOk) Deviate("header", "date 16-23", "MMDDCCYY", date);
            const std::string time = line.substr(23, 6);
            if (!Digits(time) || time.substr(0, 2) > "23" || time.substr(2, 2) > "59" || time.substr(4, 2) > "59")
                Deviate("header", "time 24-29", "HHMMSS", time);
            // When these are not digits headerCount_ stays -1, and the trailer reports no second
            // deviation for the count.
            if (!Digits(line.substr(29, 3))) Deviate("header", "count 30-32", "three digits", line.substr(29, 3));
            else headerCount_ = std::stoi(line.substr(29, 3));
            if (!RightAlignedAmount(line.substr(32, 12)))
                Deviate("header", "total 33-44", "blanks, digits, two decimals", line.substr(32, 12));
        }
    } else {
        // Counted before the length test, so one malformed line does not make the record numbers
        // of the following lines deviate.
        ++details_;
        messages_.push_back({"detail", line, false});
        if (line.size() != 45) {
            Deviate("detail", "length", "45", std::to_string(line.size()));
        } else {
            if (line.substr(0, 2) != "T1") Deviate("detail", "1-2", "T1", line.substr(0, 2));
            char number[8];
            // The remainder keeps the expected number at three digits.
            std::snprintf(number, sizeof number, "%03d", details_ % 1000);
            if (line.substr(2, 3) != number) Deviate("detail", "record 3-5", number, line.substr(2, 3));
            if (line[5] != 'R' && line[5] != 'T') Deviate("detail", "kind 6", "R or T", line.substr(5, 1));
            if (!Digits(line.substr(6, 16))) Deviate("detail", "account 7-22", "sixteen digits", line.substr(6, 16));
            if (!RightAlignedAmount(line.substr(22, 10)))
                Deviate("detail", "amount 23-32", "blanks, digits, two decimals", line.substr(22, 10));
            if (!Printable(line.substr(32))) Deviate("detail", "tags 33-45", "printable", line.substr(32));
        }
    }
    // Lines get no answer of their own; the flag carries their failure to the trailer, where the
    // verdict is given.
    if (deviations_.size() != before) settlementDeviates_ = true;
    return std::string();
}

std::string FixedCheckHost::FinishCTrailer() {
    const std::string t = current_;
    current_.clear();
    proc57State_ = Proc57State::Idle;
    // The next character may now be the ACK or begin an authorization, no longer a detail line.
    inSettlement_ = false;
    messages_.push_back({"trailer", t, false});
    const size_t before = deviations_.size();
    char expected[8];
    // Four upper-case digits with leading zeros: 0A3F is expected as "0A3F", and "0a3f" fails.
    std::snprintf(expected, sizeof expected, "%04X", crc_);
    const bool crcOk = t.substr(1, 4) == expected;
    trailerChecks_.push_back(crcOk);
    if (t[0] != kEtx || t[5] != kEtx || t[6] != kCr) Deviate("trailer", "frame", "ETX hhhh ETX CR", t);
    if (!crcOk) Deviate("trailer", "CRC", expected, t.substr(1, 4));
    // This happens when the first line ran past the length limit, which leaves the settlement open
    // without a header.
    if (!headerSeen_) Deviate("trailer", "order", "a header first", "none");
    if (headerCount_ >= 0 && headerCount_ != details_)
        Deviate("trailer", "count", std::to_string(headerCount_), std::to_string(details_));
    if (deviations_.size() != before) settlementDeviates_ = true;
    const std::string action = NextAction();
    ackAllowed_ = true;
    // One deviation anywhere since the STX refuses the whole settlement, whatever the script says.
    return AnswerC(settlementDeviates_ ? "settle-refuse" : action, true);
}

std::string FixedCheckHost::AnswerC(const std::string& action, bool settlement) {
    const std::string verb = Verb(action);
    char ref[40];
    // Three letters and thirty digits fill 33 places of the buffer. The number is the count of
    // messages so far, settlement lines included.
    std::snprintf(ref, sizeof ref, "REF%030zu", messages_.size());
    if (verb == "silent") return std::string();
    if (verb == "garbage") return std::string("\x01\x7f\x02", 3);
    if (verb == "settle-accept" || verb == "settle-refuse" || verb == "wrong-sequence") {
        // The status answer: "~", "CR8", its text at 11-23 and the verdict
        // at its 30th place.
        const bool accepted = verb == "settle-accept";
        // Places count from behind the "~": 3 + 7 puts the 13-character text at 11-23, and six
        // zeros more put the verdict at 30.
        std::string r = "CR8" + std::string(7, '0') + (accepted ? "BATCH SETTLED" : "BATCH REFUSED") +
                        std::string(6, '0') + (accepted ? "1" : "0") + std::string(10, '0');
        return "~" + r;
    }
    // Any other action given to a settlement ends here: 3 + 26 characters, then "0" at place 30,
    // the same verdict as a refusal.
    if (settlement) return "~CR8" + std::string(26, '0') + "0";
    if (verb == "approve") return "~~APPROVED " + Arg(action) + "~~" + ref;
    // The argument of any remaining verb is shown as the host's text, so "decline:TEXT" and
    // "reply:TEXT" give the same answer.
    return "~~" + Arg(action) + "~~" + ref;
}

// ---- "7" ------------------------------------------------------------------------------------

std::string FixedCheckHost::Feed7(char ch) {
    if (reader_.Feed(ch) != FrameReader::Event::Frame) return std::string();
    const std::string text = reader_.Text();
    // A damaged frame gets a NAK alone: its content is not checked and the script does not
    // advance.
    if (!reader_.CheckOk()) {
        messages_.push_back({"frame", text, false});
        Deviate("frame", "check character", "the block check", text.substr(0, 40));
        return std::string(1, kNak);
    }
    if (text.rfind("*C", 0) == 0) {
        // The reader gives the text without its frame, so the frame is built again to keep the
        // settlement as bytes.
        settlement_ += Frame(text);
        return Finish7Batch(text);
    }
    return Finish7Auth(text);
}

std::string FixedCheckHost::Finish7Auth(const std::string& text) {
    messages_.push_back({"auth", text, false});
    const size_t before = deviations_.size();
    std::vector<std::string> f = SplitFs(text);
    std::string amount;
    if (f[0] != setup_.merchant) Deviate("auth", "header", setup_.merchant, f[0]);
    if (f.size() < 2 || f[1].empty()) {
        Deviate("auth", "prefix", "a control character", "none");
    } else {
        const int p = static_cast<unsigned char>(f[1][0]);
        // The ranges are 8 to 11 and 29 to 32. Neither holds 28, the FS itself, so splitting at FS
        // cannot remove the prefix.
        const int base = setup_.foodAndBar ? 8 : 29;
        if (p < base || p > base + 3) Deviate("auth", "prefix", std::to_string(base) + " to " + std::to_string(base + 3), std::to_string(p));
        // With the prefix gone, this piece is the first of the form's fields.
        f[1].erase(0, 1);
    }
    // The fields after the header.
    std::vector<std::string> fields(f.begin() + std::min<size_t>(1, f.size()), f.end());
    size_t i = 0;
    for (const std::string& form : setup_.formFields) {
        // A field that is not there reads as empty, so a short message is reported and not read
        // out of range.
        const std::string v = i < fields.size() ? fields[i] : std::string();
        if (form == "ACT" && (v.size() < 12 || v.size() > 19 || !Digits(v))) Deviate("auth", "account", "12 to 19 digits", v);
        if (form == "EXP" && (v.size() != 4 || !Digits(v))) Deviate("auth", "expiry", "four digits", v);
        ++i;
    }
    // The smaller of the two is subtracted because the unsigned difference would wrap if there are
    // fewer fields than the form names.
    const size_t rest = fields.size() - std::min(fields.size(), i);
    // Five are amount, code, sequence, sequence with flag, flag; four are code, amount, sequence
    // with flag, flag. A form of two fields thus needs seven or six in all. The indexing below
    // depends on this exact count.
    const size_t expectedRest = setup_.foodAndBar ? 5 : 4;
    if (rest != expectedRest) {
        Deviate("auth", "field count", std::to_string(i + expectedRest), std::to_string(fields.size()));
    } else {
        if (setup_.foodAndBar) {
            amount = fields[i];
            if (!AmountWithDecimals(fields[i])) Deviate("auth", "amount", "digits, two decimals", fields[i]);
            if (fields[i + 1].empty() || !Printable(fields[i + 1])) Deviate("auth", "code", "printable text", fields[i + 1]);
            if (fields[i + 2].size() != 3 || !Digits(fields[i + 2])) Deviate("auth", "sequence", "three digits", fields[i + 2]);
            i += 3;
        } else {
            amount = fields[i + 1];
            if (fields[i].empty() || !Printable(fields[i])) Deviate("auth", "code", "printable text", fields[i]);
            if (!AmountWithDecimals(fields[i + 1])) Deviate("auth", "amount", "digits, two decimals", fields[i + 1]);
            i += 2;
        }
        // Both branches have moved i past their own fields, so it now stands on the last but one.
        const std::string& closing = fields[i];
        const std::string& flag = fields[i + 1];
        // "007Y" fits; for food and bar the field just before must then be "007" as well.
        if (closing.size() != 4 || !Digits(closing.substr(0, 3)) || (closing[3] != ' ' && closing[3] != 'Y'))
            Deviate("auth", "sequence and flag", "three digits and \" \" or \"Y\"", closing);
        else if (setup_.foodAndBar && closing.substr(0, 3) != fields[i - 1])
            Deviate("auth", "sequence", fields[i - 1], closing.substr(0, 3));
        // Emptiness is tested before back(), which must not be called on an empty string.
        if (flag.size() != 1 || closing.empty() || flag[0] != closing.back()) Deviate("auth", "flag", "the order flag again", flag);
    }
    const std::string action = NextAction();
    if (deviations_.size() != before) return Answer7("decline:DECLINED LAYOUT", false, amount);
    return Answer7(action, false, amount);
}

std::string FixedCheckHost::Finish7Batch(const std::string& text) {
    // The caller has matched "*C", so the start position exists; a shorter text gives a short
    // kind, which is reported below.
    const std::string kind = text.substr(2, 3);
    messages_.push_back({kind, text, false});
    const size_t before = deviations_.size();
    // Built with the kind received, so an unknown kind is reported once, as the kind, and not also
    // as a wrong lead.
    const std::string lead = "*C" + kind + setup_.merchantPiece + "2";
    if (text.compare(0, lead.size(), lead) != 0) Deviate(kind, "lead", lead, text.substr(0, lead.size()));
    const std::string body = text.size() > lead.size() ? text.substr(lead.size()) : std::string();
    // The 38 characters are 1 + 1 + 4 + 3 x 8 + 8: the amounts start at offsets 6, 14 and 22, and
    // the date at 30 has its strokes at 32 and 35.
    auto totals = [&](const std::string& t) {
        if (t.size() != 38) {
            Deviate(kind, "totals length", "38", std::to_string(t.size()));
            return;
        }
        if (t[1] != '0') Deviate(kind, "totals 2", "0", t.substr(1, 1));
        if (!Digits(t.substr(2, 4))) Deviate(kind, "count 3-6", "four digits", t.substr(2, 4));
        for (size_t at : {6u, 14u, 22u})
            if (!BatchAmount(t.substr(at, 8))) Deviate(kind, "amount at " + std::to_string(at + 1), "8 characters, two decimals", t.substr(at, 8));
        if (t[32] != '/' || t[35] != '/') Deviate(kind, "date 31-38", "\"/\" at 33 and 36", t.substr(30, 8));
    };
    if (kind == "HDR") {
        if (!lastBatchKind_.empty() && lastBatchKind_ != "TLR") Deviate(kind, "order", "after a TLR or first", lastBatchKind_);
        totals(body);
        // Kept for the TLR, which must bring the same record again.
        hdrBody_ = body;
    } else if (kind == "DTL") {
        if (lastBatchKind_ != "HDR" && lastBatchKind_ != "DTL") Deviate(kind, "order", "after HDR or DTL", lastBatchKind_);
        for (const std::string& piece : SplitFs(body)) {
            if (piece.size() != 24) {
                Deviate(kind, "piece", "three amounts of 8", piece);
                continue;
            }
            for (size_t at : {0u, 8u, 16u})
                if (!BatchAmount(piece.substr(at, 8))) Deviate(kind, "amount", "8 characters, two decimals", piece.substr(at, 8));
        }
    } else if (kind == "TLR") {
        if (lastBatchKind_ != "HDR" && lastBatchKind_ != "DTL") Deviate(kind, "order", "after HDR or DTL", lastBatchKind_);
        // Being compared whole with the HDR, the record needs no second check of its parts.
        if (body != hdrBody_) Deviate(kind, "totals", hdrBody_, body);
    } else {
        Deviate(kind, "kind", "HDR, DTL or TLR", kind);
    }
    // Stored even for a deviating frame, so the next frame's order is judged by what really came
    // before it.
    lastBatchKind_ = kind;
    const bool deviates = deviations_.size() != before;
    // HDR and DTL get a bare ACK or NAK and leave the script alone; one action serves the whole
    // batch, at its TLR.
    if (kind != "TLR") return deviates ? std::string(1, kNak) : std::string(1, kAck);
    const std::string action = NextAction();
    // Only deviations of the TLR itself lead to the refusal here; the earlier frames have had
    // their own NAK.
    return Answer7(deviates ? "settle-refuse" : action, true, std::string());
}

std::string FixedCheckHost::Answer7(const std::string& action, bool settlement, const std::string& amount) {
    const std::string verb = Verb(action);
    if (verb == "silent") return std::string();
    std::string reply;
    if (verb == "settle-accept") {
        reply = "000 BATCH ACCEPTED";
    } else if (verb == "settle-refuse") {
        reply = "BATCH REFUSED 05";
    } else if (settlement) {
        // Tested before the remaining verbs, so an "approve" or "garbage" meant for a sale cannot
        // accept a batch.
        reply = "ERROR UNEXPECTED";
    } else if (verb == "approve") {
        char ref[16];
        std::snprintf(ref, sizeof ref, "REF%08zu", messages_.size());
        // Always six characters: "12" becomes "120000", and "1234567" is cut to "123456".
        const std::string code = (Arg(action) + "000000").substr(0, 6);
        // The amount is right-aligned in ten places, "12.50" behind five blanks; a longer one is
        // kept whole and moves "SALE" to the right.
        reply = "#" + code + std::string(amount.size() < 10 ? 10 - amount.size() : 0, ' ') + amount + "SALE " + ref;
    } else if (verb == "garbage") {
        reply = std::string("\x01", 1);
    } else if (verb == "wrong-sequence") {
        reply = "000 STATUS 01";
    } else {
        reply = Arg(action);
    }
    // The ACK and the framed reply go out together; only "silent" sends neither.
    return std::string(1, kAck) + Frame(reply);
}

}  // namespace peers
