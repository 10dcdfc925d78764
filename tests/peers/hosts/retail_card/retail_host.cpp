#include "peers/hosts/retail_card/retail_host.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "peers/block_host.h"

namespace peers {
namespace {

constexpr char kFs = 0x1c;
constexpr char kRs = 0x1e;

// ---- The layout table -------------------------------------------------------------------------
// Frame: SOH, NUL, NUL, STX, text, ETX, check (exclusive-or of NUL, NUL, STX,
// the text and ETX).
// Text, positions 1-based:
//   1-4    merchant          the first four characters of the setup item
//   5-7    "Z01"
//   8      " "; "M" in a message sent again with the line held (reversal)
//   9-12   flags             "N0N0"; "N1N1" in the settlement
//   13-14  host code         the transaction's two-character code
//   15-20  sequence number   six digits
//   21-26  date              MMDDYY, today
//   27-30  time              HHMM
//   31-53  header            the merchant's 23-character header
//   54-    body, by host code:
//     sale        card area of 37 (account digits, "=", expiry of four
//                 digits, "M" up to 37), "C" on a dial or serial link, the
//                 amount in seven digits, "1001", FS
//     inquiry     16 x "F", "12", "1001" (its code is one of 44 62 94 96:
//                 no FS)
//     follow-up   " ", the first two characters of the last part's approval
//                 code, the last part's continuation key (16), "12", "1001"
//     reversal    positions 15-53 as in the sale it reverses; " " and the 45
//                 characters of the sale from its position 54; "1001", FS
//     settlement  batch (2), the batch's totals text, "NXS", the settlement
//                 name padded to 16; per transaction: account, FS, amount,
//                 FS, "S" or "R", "0" or "4", entry "1", "2" or "6",
//                 approval (6), " ", date (6), time (4), sequence (4), FS,
//                 RS; then "1001", FS
// Reply, positions 1-based: 2-3 reply code, 12 status letter, 13-18
// approval code, 31-32 entries in this part, 33-48 continuation key (16 x
// "E" in the last part), 49- entries of 16 characters.
// ---------------------------------------------------------------------------------------------

const std::string kLastKey(16, 'E');

bool Digits(const std::string& t) {
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

bool OneOf(const std::string& code, const char* const* list) {
    for (; *list; ++list)
        if (code == *list) return true;
    return false;
}

std::string Verb(const std::string& a) { return a.substr(0, a.find(':')); }
std::string Arg(const std::string& a, int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = a.find(':', at);
        if (at == std::string::npos) return std::string();
        ++at;
    }
    return a.substr(at, a.find(':', at) - at);
}

std::string Shown(const std::string& t) {
    std::string out;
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

std::string Padded(const std::string& t, size_t n) { return (t + std::string(n, ' ')).substr(0, n); }

std::string Number(int v, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}

}  // namespace

RetailHost::RetailHost(const Setup& setup) : setup_(setup) {}
RetailHost::~RetailHost() { Stop(); }

void RetailHost::ServeTcp(int port) {
    tcp_ = std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); }, port);
    tcp_->Start();
}

bool RetailHost::ServeLine(const std::string& device) {
    // The host's serial line runs seven data bits with even parity: the
    // eighth bit of every character is its parity bit.
    line_ = std::make_unique<LinePeer>(
        device,
        [this](const std::string& in) {
            std::string out = Feed(in);
            // A host on a serial line answers after its line turnaround, not
            // in the microsecond a pty allows.
            if (!out.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return out;
        },
        true);
    if (!line_->ok()) return false;
    line_->Start();
    return true;
}

void RetailHost::Stop() {
    if (tcp_) tcp_->Stop();
    if (line_) line_->Stop();
}

void RetailHost::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& a : actions) script_.push_back(a);
}

std::vector<RetailMessage> RetailHost::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}
std::vector<RetailDeviation> RetailHost::Deviations() {
    std::lock_guard<std::mutex> g(mu_);
    return deviations_;
}
std::string RetailHost::Received() {
    std::lock_guard<std::mutex> g(mu_);
    return received_;
}
std::string RetailHost::EntriesSent() {
    std::lock_guard<std::mutex> g(mu_);
    return entriesSent_;
}

void RetailHost::Deviate(const std::string& message, const std::string& field, const std::string& expected,
                         const std::string& got) {
    deviations_.push_back({message, field, expected, Shown(got)});
    deviates_ = true;
}

std::string RetailHost::Reply(const std::string& code, char letter, const std::string& approval,
                              const std::string& count, const std::string& key, const std::string& entries) {
    return " " + Padded(code, 2) + "00000000" + std::string(1, letter) + Padded(approval, 6) +
           std::string(12, ' ') + Padded(count, 2) + Padded(key, 16) + entries;
}

std::string RetailHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        received_ += c;
        switch (state_) {
            case 0:
                // Between messages the engine's ACK, EOT and NAK pass by.
                // A part that others follow is taken with ACK on a line
                // that stays up: the host prompts for the next request.
                if (c == kAck && promptOnAck_) {
                    promptOnAck_ = false;
                    out += std::string(1, kEnq);
                }
                if (c == kSoh) {
                    frame_ = std::string(1, c);
                    text_.clear();
                    deviates_ = false;
                    state_ = 1;
                } else if (c == kStx) {
                    // The settlement of a merchant of industry class 3: STX
                    // alone leads, the check covers the text and ETX.
                    frame_ = std::string(1, c);
                    text_.clear();
                    deviates_ = false;
                    state_ = 4;
                }
                break;
            case 1:
            case 2:
            case 3: {
                frame_ += c;
                const char want = state_ == 3 ? kStx : '\0';
                if (c != want) {
                    Deviate("frame", "lead", "SOH, NUL, NUL, STX", frame_);
                    messages_.push_back({"unknown", frame_, true});
                    state_ = 0;
                    break;
                }
                ++state_;
                break;
            }
            case 4:
                frame_ += c;
                if (c == kEtx) {
                    state_ = 5;
                } else {
                    text_ += c;
                    if (text_.size() > 8192) {
                        Deviate("frame", "length", "ETX within 8192 characters", text_.substr(0, 40));
                        messages_.push_back({"unknown", frame_, true});
                        state_ = 0;
                    }
                }
                break;
            case 5: {
                frame_ += c;
                state_ = 0;
                char check = 0;
                for (size_t i = 1; i + 1 < frame_.size(); ++i) check ^= frame_[i];
                out += OnMessage(frame_, text_, check == c);
                break;
            }
        }
    }
    return out;
}

std::string RetailHost::OnMessage(const std::string& frame, const std::string& text, bool checkOk) {
    std::string kind = "unknown";
    if (!checkOk) {
        Deviate("frame", "check character", "exclusive-or after SOH", frame.substr(frame.size() - 1));
        messages_.push_back({kind, frame, true});
        return std::string(1, kNak);
    }
    const std::string fault = CheckText(text, kind);
    messages_.push_back({kind, frame, deviates_});
    if (deviates_) {
        // A message that deviates is never approved.
        partsLeft_ = 0;
        endless_ = false;
        return std::string(1, kAck) + Frame(Reply("DV", 'C', "000000", "00", kLastKey, ""));
    }
    // Class 3's blocks that carry records are taken with ACK alone: the
    // host answers the settlement once, to the closing block.
    if (kind == "settlement" && text.compare(0, 7, "TDCCY00") == 0 && text.size() > 9)
        return std::string(1, kAck);
    return Answer(kind);
}

std::string RetailHost::CheckText(const std::string& text, std::string& kind) {
    if (text.compare(0, 7, "TDCCY00") == 0) {
        kind = "settlement";
        CheckClass3Settlement(text);
        return std::string();
    }
    if (text.size() < 57) {
        Deviate("message", "length", "the prefix of 53 and a body", text);
        return std::string();
    }
    const std::string code = text.substr(12, 2);
    if (code == setup_.saleCode) kind = "sale";
    else if (code == setup_.inquiryCode) kind = text[53] == ' ' ? "follow-up" : "inquiry";
    else if (code == setup_.reversalCode) kind = "reversal";
    else if (code == setup_.settleCode) kind = "settlement";
    else Deviate("message", "host code", "a code of the table", code);
    const std::string& m = kind;
    if (text.substr(0, 4) != setup_.merchant) Deviate(m, "merchant", setup_.merchant, text.substr(0, 4));
    if (text.substr(4, 3) != "Z01") Deviate(m, "Z01", "Z01", text.substr(4, 3));
    // A message sent again (the reversal) goes out with the line held: "M".
    const char mark = kind == "reversal" ? 'M' : ' ';
    if (text[7] != mark) Deviate(m, "position 8", std::string(1, mark), text.substr(7, 1));
    const std::string flags = kind == "settlement" ? "N1N1" : "N0N0";
    if (text.substr(8, 4) != flags) Deviate(m, "flags", flags, text.substr(8, 4));
    if (!Digits(text.substr(14, 6))) Deviate(m, "sequence", "six digits", text.substr(14, 6));
    if (setup_.date.empty() ? !Digits(text.substr(20, 6)) : text.substr(20, 6) != setup_.date)
        Deviate(m, "date", setup_.date, text.substr(20, 6));
    if (!Digits(text.substr(26, 4))) Deviate(m, "time", "HHMM", text.substr(26, 4));
    if (text.substr(30, 23) != setup_.header) Deviate(m, "header", setup_.header, text.substr(30, 23));
    const std::string body = text.substr(53);
    static const char* const kNoFs[] = {"44", "62", "94", "96", nullptr};
    const std::string tail = std::string("1001") + (OneOf(code, kNoFs) ? "" : std::string(1, kFs));
    if (body.size() < tail.size() || body.substr(body.size() - tail.size()) != tail)
        Deviate(m, "end", Shown(tail), body.substr(body.size() > 6 ? body.size() - 6 : 0));
    const std::string fields = body.substr(0, body.size() >= tail.size() ? body.size() - tail.size() : 0);
    if (kind == "sale") {
        const std::string area = fields.substr(0, 37);
        const size_t eq = area.find('=');
        if (area.size() != 37 || eq == std::string::npos || eq < 12 || eq > 19 || !Digits(area.substr(0, eq)))
            Deviate(m, "account", "12 to 19 digits and =", area);
        else {
            if (!Digits(area.substr(eq + 1, 4))) Deviate(m, "expiry", "four digits", area.substr(eq + 1, 4));
            if (area.substr(eq + 5) != std::string(37 - eq - 5, 'M'))
                Deviate(m, "filler", "M up to 37", area.substr(eq + 5));
        }
        size_t at = 37;
        if (setup_.cardAreaMark) {
            if (fields.substr(at, 1) != "C") Deviate(m, "card area mark", "C", fields.substr(at, 1));
            ++at;
        }
        if (!Digits(fields.substr(at, 7)) || fields.size() != at + 7)
            Deviate(m, "amount", "seven digits, last field", fields.substr(at));
        if (!deviates_) lastSaleText_ = text;
    } else if (kind == "inquiry") {
        if (fields != std::string(16, 'F') + "12") Deviate(m, "inquiry record", "16 x F and 12", fields);
    } else if (kind == "follow-up") {
        const std::string want = " " + lastApproval_.substr(0, 2) + lastKey_ + "12";
        if (lastKey_.empty() || fields != want) Deviate(m, "continuation", Shown(want), fields);
    } else if (kind == "reversal") {
        if (lastSaleText_.size() < 98) {
            Deviate(m, "reversed sale", "a sale before", text);
        } else {
            if (text.substr(14, 39) != lastSaleText_.substr(14, 39))
                Deviate(m, "sale's sequence to header", lastSaleText_.substr(14, 39), text.substr(14, 39));
            if (fields != " " + lastSaleText_.substr(53, 45))
                Deviate(m, "sale's record", " " + lastSaleText_.substr(53, 45), fields);
        }
    } else if (kind == "settlement") {
        const size_t nxs = fields.find("NXS");
        if (nxs == std::string::npos || nxs < 2 || !Digits(fields.substr(0, 2))) {
            Deviate(m, "settlement header", "batch, totals, NXS", fields.substr(0, 40));
        } else {
            size_t at = nxs + 3 + 16;
            int details = 0;
            while (at < fields.size()) {
                const size_t rs = fields.find(kRs, at);
                if (rs == std::string::npos) {
                    Deviate(m, "detail", "a record ended by FS, RS", fields.substr(at));
                    break;
                }
                const std::string d = fields.substr(at, rs - at);
                const size_t fs1 = d.find(kFs);
                const size_t fs2 = fs1 == std::string::npos ? fs1 : d.find(kFs, fs1 + 1);
                bool good = fs2 != std::string::npos && Digits(d.substr(0, fs1)) && fs1 >= 12 && fs1 <= 19;
                if (good) {
                    const std::string amount = d.substr(fs1 + 1, fs2 - fs1 - 1);
                    const std::string rest = d.substr(fs2 + 1);
                    good = !amount.empty() && rest.size() == 25 && (rest[0] == 'S' || rest[0] == 'R') &&
                           (rest[1] == '0' || rest[1] == '4') &&
                           (rest[2] == '1' || rest[2] == '2' || rest[2] == '6') && rest[9] == ' ' &&
                           Digits(rest.substr(10, 14)) && rest[24] == kFs;
                }
                if (!good) Deviate(m, "detail", "account FS amount FS kind entry approval date time seq FS", d);
                ++details;
                at = rs + 1;
            }
            if (details == 0) Deviate(m, "details", "at least one", fields);
        }
    }
    return std::string();
}

// Class 3's settlement: "TDCCY00", the status ("1" the header block behind
// the header turned round, "2" a block, "3" a two-character record), a
// blank, then the long header (69) when the block opens the settlement and
// the detail records, each ended by FS and RS; RS closes a block. A block
// with records is taken with ACK alone; the closing block (nothing behind
// the blank) draws the host's answer to the whole settlement.
void RetailHost::CheckClass3Settlement(const std::string& text) {
    const std::string m = "class-3 settlement";
    const char status = text.size() > 7 ? text[7] : '\0';
    if (status < '1' || status > '3') Deviate(m, "status", "1, 2 or 3", text.substr(7, 1));
    if (text.substr(8, 1) != " ") Deviate(m, "blank", " ", text.substr(8, 1));
    std::string body = text.substr(std::min<size_t>(9, text.size()));
    if (status == '1') {
        const std::string turned = setup_.header.substr(15) + setup_.header.substr(0, 15);
        if (body.substr(0, 23) != turned) Deviate(m, "header", turned, body.substr(0, 23));
        body = body.substr(std::min<size_t>(23, body.size()));
    }
    if (status == '3' && body.size() != 2) Deviate(m, "record", "two characters", body);
    if (status == '3' || body.empty()) return;
    if (body.size() >= 69 && body.compare(0, 2, "01") == 0 && body.compare(44, 8, "01001NXS") == 0) {
        const std::string h = body.substr(0, 69);
        if (!Digits(h.substr(0, 42 - 8)) || !Digits(h.substr(34, 8)) || (h[42] != ' ' && h[42] != '-') ||
            h[43] != ' ' || h.substr(26, 4) != "0256")
            Deviate(m, "long header", "batch, dates, times, counts, 0256, amount, sign, 01001 NXS", h);
        body = body.substr(69);
    }
    size_t at = 0;
    while (at < body.size() && body[at] != kRs) {
        const size_t rs = body.find(kRs, at);
        const std::string d = body.substr(at, rs == std::string::npos ? std::string::npos : rs - at);
        const size_t fs1 = d.find(kFs);
        const size_t fs2 = fs1 == std::string::npos ? fs1 : d.find(kFs, fs1 + 1);
        bool good = rs != std::string::npos && fs2 != std::string::npos && Digits(d.substr(0, fs1)) && fs1 >= 12 &&
                    fs1 <= 19;
        if (good) {
            const std::string rest = d.substr(fs2 + 1);
            good = fs2 > fs1 + 1 && rest.size() == 25 && (rest[0] == 'S' || rest[0] == 'R') &&
                   (rest[1] == '0' || rest[1] == '4') && (rest[2] == '1' || rest[2] == '2' || rest[2] == '6') &&
                   rest[9] == ' ' && Digits(rest.substr(10, 14)) && rest[24] == kFs;
        }
        if (!good) {
            Deviate(m, "detail", "account FS amount FS kind entry approval date time seq FS RS", d);
            return;
        }
        at = rs + 1;
    }
    if (body.substr(at) != std::string(1, kRs)) Deviate(m, "block end", "RS", body.substr(at));
}

std::string RetailHost::NextPart() {
    ++partNo_;
    std::string entries;
    for (int j = 0; j < 2; ++j)
        entries += Number(partNo_ * 2 + j - 1, 6) + "VI" + Number(10 + partNo_, 5) + "34" + "A";
    entriesSent_ += entries;
    const bool last = !endless_ && partNo_ >= partsLeft_;
    lastApproval_ = "CD" + Number(partNo_, 4);
    lastKey_ = last ? kLastKey : "CONT" + Number(partNo_, 12);
    const std::string reply = Reply("00", 'A', lastApproval_, "02", lastKey_, entries);
    if (last) {
        partsLeft_ = 0;
        lastKey_.clear();
    }
    promptOnAck_ = !last;
    return std::string(1, kAck) + Frame(reply);
}

std::string RetailHost::Answer(const std::string& kind) {
    if (kind == "follow-up") {
        // The host keeps no endless loop of its own: past 200 parts it stops.
        if (partNo_ >= 200) return std::string();
        return NextPart();
    }
    if (kind == "reversal") {
        // The request that waited behind the reversal follows on the same
        // line: the host prompts for it once its answer is taken.
        promptOnAck_ = true;
        return std::string(1, kAck) + Frame(Reply("00", 'A', "REVRSD", "00", kLastKey, ""));
    }
    std::string action = "approve:000001";
    if (!script_.empty()) {
        action = script_.front();
        script_.pop_front();
    }
    const std::string verb = Verb(action);
    if (verb == "silent") return std::string();
    if (verb == "ack-only") return std::string(1, kAck);
    if (verb == "garbage") return std::string(1, kAck) + Frame(std::string("\x10\x7f", 2));
    if (verb == "wrong-sequence") {
        // The totals inquiry's answer: status "O" and ten totals entries.
        std::string totals;
        for (int i = 0; i < 10; ++i) totals += "0001" + Number(i, 5) + "00";
        return std::string(1, kAck) + Frame(" 00" + std::string(8, '0') + "O" + totals.substr(3));
    }
    if (verb == "decline")
        return std::string(1, kAck) + Frame(Reply(Arg(action, 2), Arg(action, 1)[0], "000000", "00", kLastKey, ""));
    if (verb == "refuse") {
        // A decline with the host's own text in the twelve places behind
        // the approval code.
        std::string reply = Reply(Arg(action, 2), Arg(action, 1)[0], "000000", "00", kLastKey, "");
        const size_t third = action.find(':', action.find(':', action.find(':') + 1) + 1);
        reply.replace(18, 12, Padded(third == std::string::npos ? std::string() : action.substr(third + 1), 12));
        return std::string(1, kAck) + Frame(reply);
    }
    if (verb == "parts" || verb == "endless") {
        partNo_ = 0;
        endless_ = verb == "endless";
        partsLeft_ = endless_ ? 0 : std::stoi(Arg(action, 1));
        return NextPart();
    }
    if (verb == "settle-refuse") return std::string(1, kAck) + Frame(Reply("05", 'C', "000000", "00", kLastKey, ""));
    if (verb == "settle-accept") return std::string(1, kAck) + Frame(Reply("00", 'A', "SETTLD", "00", kLastKey, ""));
    return std::string(1, kAck) + Frame(Reply("00", 'A', Arg(action, 1), "00", kLastKey, ""));
}

}  // namespace peers
