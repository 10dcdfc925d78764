#include "peers/hosts/fs_host_proc79.h"

namespace peers {

std::vector<std::string> SplitAt(const std::string& text, char sep) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == sep)
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

std::string Proc79Approval(const std::string& code, const std::string& dateTime, char addressLetter,
                           const std::string& sequence, const std::string& verification) {
    std::string c = code;
    c.resize(6, ' ');
    std::string dt = dateTime;
    dt.resize(12, '0');
    std::string echo = sequence.size() >= 3 ? sequence.substr(sequence.size() - 3) : sequence;
    echo.insert(0, 3 - echo.size(), '0');
    std::string reply = "AA1" + std::string("00") + c + dt + echo + std::string(1, addressLetter) +
                        kYFs + "APPROVED" + kYFs + c + kYFs + "HOST DATA " + c;
    if (!verification.empty()) reply += kYFs + verification;
    return reply;
}

std::string Proc79Decline(const std::string& text) {
    return std::string("DD100000000") + kYFs + "DECLINED" + kYFs + text + kYFs + "HOST DATA";
}

std::string Proc79Settled(const std::string& reference) {
    std::string words = "BATCH ACCEPTED";
    words.resize(21, ' ');
    std::string ref = reference;
    ref.resize(3, '0');
    return "OK" + words + ref + " END";
}

namespace {

// A debit authorization (link mode 2, routed "&A"): the card data as the
// card gave it (track 2), the enciphered PIN block (16 hexadecimal
// characters), the amount, the reference, the indicator ("0", the further
// amount in eleven places, a code character), the sequence number with
// the entry digit between RS.
int CheckDebit(const Proc79Message& m, const std::string& name, DeviationLog& log) {
    const int before = log.Count();
    const std::vector<std::string> f = CutAt(m.record, kYFs);
    if (f.size() != 6) {
        log.Add({name, "debit record field count", "6", std::to_string(f.size()) + " in " + ShowControls(m.record)});
        return log.Count() - before;
    }
    CheckField({"card data", 12, 40, kDigitChars + "=", ""}, f[0], name, log);
    CheckField({"PIN block", 16, 16, "0123456789ABCDEF", ""}, f[1], name, log);
    CheckField({"amount", 1, 12, kAmountChars, ""}, f[2], name, log);
    CheckField({"reference", 3, 3, "", ""}, f[3], name, log);
    // The code character is "9", or the character behind the first FS of
    // the last reply the terminal kept when that was an approval.
    if (f[4].size() != 13)
        log.Add({name, "indicator", "13 characters", f[4]});
    else
        CheckField({"indicator further amount", 12, 12, kDigitChars + "-", ""}, f[4].substr(0, 12), name, log);
    const std::vector<std::string> r = CutAt(f[5], kYRs);
    if (r.size() != 3 || !r[2].empty()) {
        log.Add({name, "sequence RS entry RS", "3 parts, nothing behind", ShowControls(f[5])});
        return log.Count() - before;
    }
    CheckField({"sequence number", 1, 6, kDigitChars, ""}, r[0], name, log);
    CheckField(Fixed("entry digit", "0"), r[1], name, log);
    return log.Count() - before;
}

}  // namespace

int FsHostProc79::Check(const Proc79Message& m, const std::string& name, DeviationLog& log) {
    const int before = log.Count();
    // Settlement messages (routed "@E" or "*M") keep their own record
    // tables; the reversal and the authorization are checked here.
    if (m.routing == "@E" || m.routing == "*M") return 0;
    if (m.routing == "EC") {
        // The reversal: twelve characters of the reversed approval (its
        // code's end, the host's date and time), the amount with two
        // decimals, the approval's last eight characters.
        const std::vector<std::string> f = CutAt(m.record, kYFs);
        if (f.size() != 3) {
            log.Add({name, "reversal field count", "3", std::to_string(f.size()) + " in " + ShowControls(m.record)});
            return log.Count() - before;
        }
        CheckField({"reversal approval piece", 12, 12, kAlnumChars, ""}, f[0], name, log);
        CheckField({"reversal amount", 4, 12, kAmountChars, ""}, f[1], name, log);
        if (f[1].size() < 4 || f[1][f[1].size() - 3] != '.')
            log.Add({name, "reversal amount", "two decimals", f[1]});
        CheckField({"reversal approval end", 8, 8, kAlnumBlankChars, ""}, f[2], name, log);
        return log.Count() - before;
    }
    CheckField({"routing pair", 2, 2, "*#&A", ""}, m.routing, name, log);
    if (m.routing == "&A") return CheckDebit(m, name, log) + log.Count() - before;
    CheckField({"transaction code and 0", 3, 3, kAlnumChars, ""}, m.typeCode, name, log);
    if (m.typeCode.size() == 3 && m.typeCode[2] != '0')
        log.Add({name, "header position 11", "\"0\"", m.typeCode.substr(2)});
    if (m.header.size() >= 17 && std::string("IMG").find(m.header[16]) == std::string::npos)
        log.Add({name, "entry letter (header 17)", "I, M or G", m.header.substr(16, 1)});
    // The record cut at FS; the identification texts add one FS of their
    // own inside the last part.
    const std::vector<std::string> f = CutAt(m.record, kYFs);
    if (f.size() < 5 || f.size() > 6) {
        log.Add({name, "record field count", "5 (6 with identification texts)",
                 std::to_string(f.size()) + " in " + ShowControls(m.record)});
        return log.Count() - before;
    }
    const std::vector<std::string> card = CutAt(f[0], '=');
    if (card.size() < 2 || card.size() > 3) {
        log.Add({name, "account = expiry [= CVV2 block]", "2 or 3 parts", f[0]});
    } else {
        CheckField({"account", 12, 19, kDigitChars, ""}, card[0], name, log);
        // Keyed: the expiry as month and year; swiped: the rest of track 2
        // (expiry, service code, discretionary data) in its place.
        if (card.size() == 2 && card[1].size() > 4)
            CheckField({"track 2 after the account", 5, 30, kDigitChars, ""}, card[1], name, log);
        else
            CheckField({"expiry", 4, 4, kDigitChars, ""}, card[1], name, log);
        if (card.size() == 3) {
            CheckField({"CVV2 block", 5, 6, kAlnumBlankChars, ""}, card[2], name, log);
            if (!card[2].empty() && std::string("0129").find(card[2][0]) == std::string::npos)
                log.Add({name, "CVV2 presence digit", "0, 1, 2 or 9", card[2].substr(0, 1)});
        }
    }
    CheckField({"amount", 1, 12, kAmountChars, ""}, f[1], name, log);
    CheckField({"reference", 3, 3, "", ""}, f[2], name, log);
    CheckField({"indicator", 12, 13, kDigitChars + "*-. ", ""}, f[3], name, log);
    std::string tail = f[4];
    if (f.size() == 6) tail += std::string(1, kYFs) + f[5];
    const std::vector<std::string> r = CutAt(tail, kYRs);
    if (r.size() != 3) {
        log.Add({name, "sequence RS entry RS", "3 parts", ShowControls(tail)});
        return log.Count() - before;
    }
    CheckField({"sequence number", 1, 6, kDigitChars, ""}, r[0], name, log);
    if (r[1].empty() || std::string("012345").find(r[1][0]) == std::string::npos)
        log.Add({name, "entry digit", "0-5", r[1]});
    if (!r[2].empty()) {
        CheckField({"order text", 20, 20, "", ""}, r[2], name, log);
        if (r[2].rfind("004", 0) != 0) log.Add({name, "order text mark", "\"004\"", r[2]});
    }
    return log.Count() - before;
}

Proc79Message FsHostProc79::Read(const std::string& text) {
    Proc79Message m;
    m.text = text;
    const size_t fs = text.find(kYFs);
    m.header = text.substr(0, fs);
    m.record = fs == std::string::npos ? std::string() : text.substr(fs + 1);
    m.routing = m.header.substr(0, 2);
    m.typeCode = m.header.size() >= 11 ? m.header.substr(8, 3) : std::string();
    m.fields = SplitAt(m.record, kYFs);
    return m;
}

FsHostProc79::FsHostProc79(std::vector<std::string> script, int port)
    : script_(script.begin(), script.end()),
      tcp_([this](const std::string& in) { return Feed(in); }, port) {
    tcp_.Start();
}

FsHostProc79::~FsHostProc79() { tcp_.Stop(); }

std::vector<Proc79Message> FsHostProc79::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

int FsHostProc79::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

namespace {

// The sequence number of the request a message carries: in front of the
// entry digit of an authorization (behind the PIN block's extra field on a
// debit), at the head of a settlement record.
std::string SequenceOf(const Proc79Message& m) {
    if (m.routing == "&A" && m.fields.size() >= 6) return CutAt(m.fields[5], kYRs)[0];
    if (m.fields.size() >= 5) return CutAt(m.fields[4], kYRs)[0];
    return m.fields.empty() ? std::string() : CutAt(m.fields[0], kYRs)[0];
}

// The sequence number before this one, as many digits.
std::string SequenceBefore(const std::string& sequence) {
    std::string s = sequence;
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

std::string FsHostProc79::Answer(Proc79Message& m) {
    std::string action = TakeAction(script_, "settle");
    m.action = action;
    const std::string verb = ActionVerb(action);
    const std::string arg = ActionArgument(action);
    const std::string sequence = SequenceOf(m);
    auto approval = [&](const std::string& a, const std::string& forSequence) {
        const size_t more = a.find(':');
        return Proc79Approval(a.substr(0, more), "030305100509", 'Y', forSequence,
                              more == std::string::npos ? std::string() : a.substr(more + 1));
    };
    // "ack" takes the message without a reply of its own; "silent" sends
    // nothing at all; "garbage" is a frame that fits no reply.
    if (IsExtraAction(action)) return ExtraAnswer(action);
    if (verb == "late") return AnswerLate(tcp_, later_, lateBy_, approval(arg, sequence));
    if (verb == "drop") return AnswerDropped(tcp_, later_, approval(arg, sequence));
    std::string reply;
    if (verb == "approve")
        reply = approval(arg, sequence);
    else if (verb == "wrong-sequence")
        reply = approval(arg, SequenceBefore(sequence));
    else if (verb == "decline")
        reply = Proc79Decline(arg);
    else if (verb == "reply")
        reply = arg;
    else if (verb == "settle")
        reply = Proc79Settled(arg.empty() ? std::string("042") : arg);
    return std::string(1, kAck) + Frame(reply);
}

void FsHostProc79::PromptAfterAck(bool on) {
    std::lock_guard<std::mutex> g(mu_);
    promptAfterAck_ = on;
}

std::string FsHostProc79::Feed(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        out += FeedOne(std::string(1, c));
        std::lock_guard<std::mutex> g(mu_);
        // The terminal took the answer and keeps the line: the host asks
        // for the next message.
        if (c == kAck && promptAfterAck_) out.push_back(kEnq);
    }
    return out;
}

std::string FsHostProc79::FeedOne(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    return FeedFrames(reader_, bytes, bad_, [this](const std::string& text, bool checkOk) {
        if (!checkOk) return std::string();
        Proc79Message m = Read(text);
        if (Check(m, "message " + std::to_string(messages_.size() + 1), deviations_) > 0) {
            // Never approved: the script's answer gives way to a decline.
            if (!script_.empty()) script_.pop_front();
            script_.push_front("decline:LAYOUT");
        }
        std::string out = Answer(m);
        messages_.push_back(m);
        return out;
    });
}

}  // namespace peers
