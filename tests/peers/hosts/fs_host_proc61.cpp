#include "peers/hosts/fs_host_proc61.h"

#include "peers/block_host.h"

namespace peers {

namespace {

constexpr char kFs = 28;
const std::string kFsText(1, kFs);

std::vector<std::string> SplitAtFs(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(kFs, from);
        out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return out;
}

}  // namespace

FsHostProc61Message ReadFsHostGMessage(const std::string& text) {
    FsHostProc61Message m;
    m.raw = text;
    if (text.rfind("*02", 0) != 0) return m;
    const size_t first = text.find(kFs);
    if (first == std::string::npos) return m;
    const size_t second = text.find(kFs, first + 1);
    if (second == std::string::npos || second + 3 > text.size()) return m;
    m.sequence = text.substr(3, first - 3);
    m.header = text.substr(first + 1, second - first - 1);
    m.setup = text.substr(second + 1, 3);
    m.fields = SplitAtFs(text.substr(second + 4));
    m.wellFormed = true;
    return m;
}

std::string FsHostGApproval(const std::string& sequence, const std::string& code,
                            const std::string& avs) {
    // Pieces: 0 sequence, 1 word, 2 and 3 reference values, 4 empty, 5 date,
    // time and a three-character reference, 6 address letter, 7 approval
    // code, 8 and 9 empty, 10 the card programme's lettered data.
    return sequence + kFsText + "APPROVED" + kFsText + "0412" + kFsText + "7781" + kFsText +
           kFsText + "030305100509K5X" + kFsText + avs + kFsText + code + kFsText + kFsText +
           kFsText + "aAb123456789012345c1234dXe01" + kFsText;
}

std::string FsHostGDecline(const std::string& sequence, const std::string& word) {
    return sequence + kFsText + word + kFsText;
}

FsHostProc61::FsHostProc61() {
    tcp_ = std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); });
    tcp_->Start();
}

FsHostProc61::~FsHostProc61() { tcp_->Stop(); }

void FsHostProc61::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

void FsHostProc61::StandingAction(const std::string& action) {
    std::lock_guard<std::mutex> g(mu_);
    standing_ = action;
}

std::vector<FsHostProc61Message> FsHostProc61::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

std::string FsHostProc61::Received() { return tcp_->Received(); }

int FsHostProc61::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

namespace {

const std::string kLetterGroupChars = "abcdefghIPY0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ ";

// The block header of a settlement block: "A7" (the first) or "A8", "000",
// then "1" when more blocks follow or "0" for the last.
bool IsBlockHeader(const std::string& f) {
    return f.size() == 6 && (f.rfind("A7", 0) == 0 || f.rfind("A8", 0) == 0);
}

// The prefix that opens a sale and each detail record: the transaction code,
// "0" or "3" (or "9" and a merchant digit), "0", the resend mark and "1".
void CheckPrefix(const std::string& p, const std::string& name, DeviationLog& log) {
    if (!CheckField({"transaction prefix", 6, 6, kDigitChars, ""}, p, name, log)) return;
    if (p[5] != '1') log.Add({name, "transaction prefix 6", "\"1\"", p.substr(5, 1)});
    if (std::string("0145").find(p[4]) == std::string::npos && p[4] != '6')
        log.Add({name, "transaction prefix 5", "0, 1, 4, 5 or 6", p.substr(4, 1)});
}

// The terminal block: twelve characters; position 7 "2" (debit or swiped)
// or "6" (keyed), position 1 "2" or "6".
void CheckBlock(const std::string& b, const std::string& name, DeviationLog& log) {
    if (!CheckField({"terminal block", 12, 12, "", ""}, b, name, log)) return;
    if (b[6] != '2' && b[6] != '6') log.Add({name, "terminal block 7", "2 or 6", b.substr(6, 1)});
    if (b[0] != '2' && b[0] != '6') log.Add({name, "terminal block 1", "2 or 6", b.substr(0, 1)});
}

// The card-verification group: presence digit, "1", four characters.
void CheckVerificationGroup(const std::string& g, const std::string& name, DeviationLog& log) {
    if (!CheckField({"card-verification group", 6, 7, "", ""}, g, name, log)) return;
    if (std::string("0129").find(g[0]) == std::string::npos)
        log.Add({name, "card-verification presence", "0, 1, 2 or 9", g.substr(0, 1)});
    if (g[1] != '1') log.Add({name, "card-verification group 2", "\"1\"", g.substr(1, 1)});
    if (g[0] != '1' && g.substr(2) != "    ")
        log.Add({name, "card-verification value area", "four blanks", g.substr(2)});
}

// A sale of link mode 1 for merchant 0: prefix, block, the card (account
// and expiry as YYMM, or the track as read), amount, second amount, the
// extension (letter group, identification texts), two empty fields, the
// first four characters of request field 0, an empty field and the
// card-verification group; the record ends with that group.
void CheckSale(const FsHostProc61Message& m, const std::string& name, DeviationLog& log) {
    const std::vector<std::string>& f = m.fields;
    const bool swiped = f.size() > 2 && f[2].find('=') != std::string::npos;
    const size_t card = swiped ? 1 : 2;
    if (f.size() != 11 + card) {
        log.Add({name, "sale field count", std::to_string(11 + card),
                 std::to_string(f.size()) + " in " + ShowControls(m.raw)});
        return;
    }
    CheckPrefix(f[0], name, log);
    CheckBlock(f[1], name, log);
    if (swiped) {
        CheckField({"track", 14, 40, kDigitChars + "=", ""}, f[2], name, log);
    } else {
        CheckField({"account", 12, 19, kDigitChars, ""}, f[2], name, log);
        CheckField({"expiry (YYMM)", 4, 4, kDigitChars, ""}, f[3], name, log);
    }
    size_t i = 2 + card;
    CheckField({"amount", 1, 12, kDigitChars, ""}, f[i++], name, log);
    CheckField({"second amount", 0, 12, kDigitChars, ""}, f[i++], name, log);
    const std::string& letters = f[i++];
    if (letters.empty() || letters[0] != 'a')
        log.Add({name, "letter group", "\"a\" first", letters});
    else
        CheckField({"letter group", 2, 40, kLetterGroupChars, ""}, letters, name, log);
    CheckField({"identification texts", 0, 29, "", ""}, f[i++], name, log);
    CheckField(Empty("extension end"), f[i++], name, log);
    CheckField(Empty("before request field 0"), f[i++], name, log);
    CheckField({"request field 0, first four", 1, 4, "", ""}, f[i++], name, log);
    CheckField(Empty("after request field 0"), f[i++], name, log);
    CheckVerificationGroup(f[i], name, log);
}

// The settlement's header block: "A7" with its flag, three empty fields
// (two, behind the block header), "6", the industry letter and six
// asterisks, "NORVA" and three characters, the totals of groups C and D
// (count of four, amount, count, amount each), the batch count, and the
// FS that ends the header.
void CheckHeaderBlock(const FsHostProc61Message& m, const std::string& name, DeviationLog& log) {
    const std::vector<std::string>& f = m.fields;
    if (f.size() != 15) {
        log.Add({name, "header block field count", "15", std::to_string(f.size()) + " in " +
                                                              ShowControls(m.raw)});
        return;
    }
    CheckField(Empty("header 1"), f[1], name, log);
    CheckField(Empty("header 2"), f[2], name, log);
    if (f[3].size() != 8 || f[3][0] != '6' || std::string("FHADR").find(f[3][1]) == std::string::npos ||
        f[3].substr(2) != "******")
        log.Add({name, "industry field", "6, F/H/A/D/R, six asterisks", f[3]});
    if (f[4].size() != 8 || f[4].rfind("NORVA", 0) != 0)
        log.Add({name, "log name field", "NORVA and three characters", f[4]});
    for (size_t g = 0; g < 2; ++g) {
        const size_t at = 5 + 4 * g;
        CheckField({"positive count", 4, 4, kDigitChars + "-", ""}, f[at], name, log);
        CheckField({"positive amount", 1, 14, kDigitChars + "-", ""}, f[at + 1], name, log);
        CheckField({"negative count", 1, 6, kDigitChars + "-", ""}, f[at + 2], name, log);
        CheckField({"negative amount", 1, 14, kDigitChars + "-", ""}, f[at + 3], name, log);
    }
    CheckField({"batch count", 1, 6, kDigitChars, ""}, f[13], name, log);
    CheckField(Empty("header end"), f[14], name, log);
}

// A detail record: prefix, block, account, expiry as YYMM and the amount
// sum lead it, comma-separated; it ends with the first four characters of
// request field 0 or the reply's last character.
void CheckDetail(const std::string& d, const std::string& name, DeviationLog& log) {
    const std::vector<std::string> c = CutAt(d, ',');
    if (c.size() < 16) {
        log.Add({name, "detail record comma count", "16 pieces at least", d});
        return;
    }
    CheckPrefix(c[0], name, log);
    CheckBlock(c[1], name, log);
    CheckField({"detail account", 12, 19, kDigitChars, ""}, c[2], name, log);
    CheckField({"detail expiry (YYMM)", 4, 4, kDigitChars, ""}, c[3], name, log);
    CheckField({"detail amount", 1, 12, kDigitChars, ""}, c[4], name, log);
}

}  // namespace

int FsHostProc61::Check(const FsHostProc61Message& m, const std::string& name, DeviationLog& log) {
    const int before = log.Count();
    if (!m.wellFormed) {
        log.Add({name, "header", "\"*02\", sequence, FS, host header, FS, setup",
                 ShowControls(m.raw)});
        return log.Count() - before;
    }
    CheckField({"sequence number", 6, 6, kDigitChars, ""}, m.sequence, name, log);
    CheckField({"host header", 1, 40, "", ""}, m.header, name, log);
    CheckField({"setup characters", 3, 3, "", ""}, m.setup, name, log);
    const std::string first = m.fields.empty() ? std::string() : m.fields[0];
    if (IsBlockHeader(first)) {
        if (first.substr(2, 3) != "000" || (first[5] != '0' && first[5] != '1'))
            log.Add({name, "block header", "A7 or A8, 000, 0 or 1", first});
        if (first.rfind("A7", 0) == 0) {
            CheckHeaderBlock(m, name, log);
        } else {
            // A later block: its number, then the detail records.
            size_t at = 1;
            if (m.fields.size() > 1 && !m.fields[1].empty() &&
                m.fields[1].find(',') == std::string::npos) {
                CheckField({"block number", 1, 4, kDigitChars, ""}, m.fields[1], name, log);
                at = 2;
            }
            for (; at < m.fields.size(); ++at) CheckDetail(m.fields[at], name, log);
        }
    } else {
        CheckSale(m, name, log);
    }
    return log.Count() - before;
}

namespace {

std::string SequenceBefore(std::string s) {
    for (size_t i = s.size(); i-- > 0;) {
        if (s[i] < '0' || s[i] > '9') break;
        if (s[i] != '0') {
            --s[i];
            return s;
        }
        s[i] = '9';
    }
    return s;
}

}  // namespace

std::string FsHostProc61::Answer(const FsHostProc61Message& m) {
    // A settlement block with more blocks to come is taken with ACK, and
    // ENQ asks for the next one on the open line; the host answers the
    // batch after its last block.
    const std::string first = m.fields.empty() ? std::string() : m.fields[0];
    if (IsBlockHeader(first) && first[5] == '1') return std::string(1, kAck) + std::string(1, kEnq);
    std::string action = TakeAction(script_, standing_);
    const std::string verb = ActionVerb(action);
    const std::string arg = ActionArgument(action);
    if (IsExtraAction(action)) return ExtraAnswer(action);
    if (verb == "late") return AnswerLate(*tcp_, later_, lateBy_, FsHostGApproval(m.sequence, arg));
    if (verb == "drop") return AnswerDropped(*tcp_, later_, FsHostGApproval(m.sequence, "000000"));
    std::string reply;
    if (verb == "approve")
        reply = FsHostGApproval(m.sequence, arg);
    else if (verb == "wrong-sequence")
        reply = FsHostGApproval(SequenceBefore(m.sequence), arg);
    else if (verb == "decline")
        reply = FsHostGDecline(m.sequence, arg);
    else if (verb == "ok")
        reply = m.sequence + kFsText + "OK" + kFsText;
    else
        reply = arg;
    return std::string(1, kAck) + Frame(reply);
}

std::string FsHostProc61::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    return FeedFrames(reader_, bytes, bad_, [this](const std::string& text, bool checkOk) {
        if (!checkOk) return std::string();
        FsHostProc61Message m = ReadFsHostGMessage(text);
        if (Check(m, "message " + std::to_string(messages_.size() + 1), deviations_) > 0) {
            // Never approved: the script's answer gives way to a decline
            // (a block with more to come is still taken, so the batch ends).
            if (!script_.empty()) script_.pop_front();
            script_.push_front("decline:LAYOUT");
        }
        std::string out = Answer(m);
        messages_.push_back(std::move(m));
        return out;
    });
}

}  // namespace peers
