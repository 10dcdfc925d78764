#include "peers/hosts/fs_host_proc69.h"

#include "peers/block_host.h"

namespace peers {
namespace {

constexpr char kFs = '\x1c';
constexpr size_t kMaxFrame = 4096;
constexpr size_t kHeaderWidth = 48;

std::vector<std::string> SplitFs(const std::string& t) {
    std::vector<std::string> out(1);
    for (char c : t) {
        if (c == kFs)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

bool StartsWith(const std::string& t, const std::string& lead) { return t.compare(0, lead.size(), lead) == 0; }

}  // namespace

std::string Proc69Message::Field(const std::string& id) const {
    for (const std::string& f : fields)
        if (StartsWith(f, id)) return f.substr(id.size());
    return std::string();
}

Proc69Host::Proc69Host(std::string merchantHeader, char code)
    : merchantHeader_(std::move(merchantHeader)),
      code_(code),
      reader_(kMaxFrame),
      tcp_(std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); })) {
    tcp_->Start();
}

Proc69Host::~Proc69Host() { tcp_->Stop(); }

void Proc69Host::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

void Proc69Host::Fallback(const std::string& action) {
    std::lock_guard<std::mutex> g(mu_);
    fallback_ = action;
}

std::vector<Proc69Message> Proc69Host::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

Proc69Message Proc69Host::Parse(const std::string& text) {
    Proc69Message m;
    m.raw = text;
    std::vector<std::string> pieces = SplitFs(text);
    m.header = pieces[0];
    m.fields.assign(pieces.begin() + 1, pieces.end());
    return m;
}

namespace {

// "!" ends with its sequence group: "h", "001", the batch number, the last
// three digits of the transaction's sequence number, "1"; no host group of
// "o" and no product identifier.
void CheckSequenceGroup(const std::vector<std::string>& f, size_t at, const std::string& name,
                        DeviationLog& log) {
    const std::string g = at < f.size() ? f[at] : std::string();
    if (g.size() != 11 || g.compare(0, 4, "h001") != 0 || g.back() != '1') {
        log.Add({name, "h sequence group", "h001, batch, sequence, 1", g});
    } else {
        CheckField({"h batch number", 3, 3, kDigitChars, ""}, g.substr(4, 3), name, log);
        CheckField({"h sequence number", 3, 3, kDigitChars, ""}, g.substr(7, 3), name, log);
    }
    if (at + 1 != f.size())
        log.Add({name, "end", "the h group last", std::to_string(f.size()) + " pieces"});
}

}  // namespace

// The header (positions 1-48) and the fields of an authorization: the
// header's own FS, the empty piece of a request with more than one field,
// the keyed account glued to its expiry, the amount with the two fixed
// fields, the transaction letter, the host's h group when it gave one, and
// the product identifier last.
int Proc69Host::Check(const Proc69Message& m, const std::string& name, DeviationLog& log) const {
    const int before = log.Count();
    const std::string& h = m.header;
    if (h.size() != kHeaderWidth) {
        log.Add({name, "header", "48 characters", std::to_string(h.size())});
        return log.Count() - before;
    }
    const bool star = code_ == '*';
    const bool bang = code_ == '!';
    if (bang) {
        // "9.", the two last digits of the message sequence (never "00"),
        // then the host header, blank-padded to 26 together.
        CheckField(Fixed("1-2 sequence lead", "9."), h.substr(0, 2), name, log);
        CheckField({"3-4 message sequence", 2, 2, kDigitChars, ""}, h.substr(2, 2), name, log);
        if (h.substr(2, 2) == "00") log.Add({name, "3-4 message sequence", "not 00", "00"});
        CheckField(Fixed("5-26 host header", (merchantHeader_ + std::string(22, ' ')).substr(0, 22)),
                   h.substr(4, 22), name, log);
    } else {
        CheckField(Fixed("1-26 host header", (merchantHeader_ + std::string(26, ' ')).substr(0, 26)),
                   h.substr(0, 26), name, log);
    }
    if (star) {
        CheckField(Fixed("27-38 twelve 0", "000000000000"), h.substr(26, 12), name, log);
    } else {
        CheckField({"27-32 date YYMMDD", 6, 6, kDigitChars, ""}, h.substr(26, 6), name, log);
        CheckField({"33-38 time HHMMSS", 6, 6, kDigitChars, ""}, h.substr(32, 6), name, log);
    }
    CheckField({"39 F or A", 1, 1, "FA", ""}, h.substr(38, 1), name, log);
    CheckField({"40 O, F or C", 1, 1, star ? "OC" : "OFC", ""}, h.substr(39, 1), name, log);
    CheckField({"41-42 transaction code", 2, 2, kAlnumChars, ""}, h.substr(40, 2), name, log);
    CheckField({"43 link flag", 1, 1, star ? "0" : "01", ""}, h.substr(42, 1), name, log);
    CheckField(Fixed("44-48", "00000"), h.substr(43, 5), name, log);
    const std::vector<std::string>& f = m.fields;
    if (h.substr(40, 2) == "60") {
        // The settlement: header marked "A", its own FS, then the record
        // "l001", the batch number and the totals (4 + 19 + 4 + 19).
        CheckField(Fixed("39 settlement", "A"), h.substr(38, 1), name, log);
        if (f.size() < 3) {
            log.Add({name, "field count", "3 or 4", std::to_string(f.size())});
            return log.Count() - before;
        }
        CheckField(Empty("piece behind the header's FS"), f[0], name, log);
        const std::string& r = f[1];
        if (r.size() != 4 + 3 + 46 || r.compare(0, 4, "l001") != 0) {
            log.Add({name, "settlement record", "l001, batch, 46 totals", r});
        } else {
            CheckField({"batch number", 3, 3, kDigitChars, ""}, r.substr(4, 3), name, log);
            CheckField({"count A", 4, 4, kDigitChars + "-", ""}, r.substr(7, 4), name, log);
            CheckField({"amount A", 19, 19, kDigitChars + "+-", ""}, r.substr(11, 19), name, log);
            CheckField({"count B", 4, 4, kDigitChars, ""}, r.substr(30, 4), name, log);
            CheckField({"second amount", 19, 19, kDigitChars + "+-", ""}, r.substr(34, 19), name, log);
        }
        size_t at = 2;
        if (bang) {
            // "!" ends its settlement with its sequence group, as every
            // message of its own.
            CheckSequenceGroup(f, at, name, log);
            return log.Count() - before;
        }
        if (at < f.size() && StartsWith(f[at], "H")) ++at;
        CheckField(Fixed("product", "wNORVA650"), at < f.size() ? f[at] : "", name, log);
        if (at + 1 != f.size()) log.Add({name, "end", "product last", std::to_string(f.size() - at - 1) + " more"});
        return log.Count() - before;
    }
    // The setup download request: the header with the download's
    // transaction code (one request field: no FS of its own), the
    // separator, the empty record, the kept h group when there is one, and
    // the product identifier.
    if (f.size() >= 2 && f.size() <= 3 && f.back() == "wNORVA650") {
        CheckField(Empty("download record"), f[0], name, log);
        if (f.size() == 3) CheckField({"H group", 10, 10, kAlnumBlankChars, ""}, f[1], name, log);
        return log.Count() - before;
    }
    if (debit_ && !star) {
        // Link mode 2: empty piece, account (digits, or the track's account
        // "=" and the rest of track 2), "B" amount, cash back "C" when
        // there is one, "Q01", "n01", "b" PIN block, "q;" track "?", "R"
        // with the request's letter, the h group when one was kept, the
        // product identifier last.
        size_t at = 0;
        auto next = [&]() -> std::string { return at < f.size() ? f[at++] : std::string("<none>"); };
        CheckField(Empty("piece behind the header's FS"), next(), name, log);
        const std::string card = next();
        const size_t eq = card.find('=');
        CheckField({"debit account", 12, 19, kDigitChars, ""}, card.substr(0, eq), name, log);
        if (eq != std::string::npos)
            CheckField({"debit track rest", 1, 30, kDigitChars, ""}, card.substr(eq + 1), name, log);
        const std::string amount = next();
        if (!StartsWith(amount, "B")) log.Add({name, "B amount", "B", amount});
        else CheckField({"B amount", 1, 12, kAmountChars, ""}, amount.substr(1), name, log);
        if (at < f.size() && StartsWith(f[at], "C")) {
            CheckField({"C cash back", 1, 12, kDigitChars, ""}, f[at].substr(1), name, log);
            if (h.substr(40, 2) != "28") log.Add({name, "41-42 with cash back", "28", h.substr(40, 2)});
            ++at;
        } else if (h.substr(40, 2) == "28") {
            // "28" is the purchase with cash back; one without goes as "20".
            log.Add({name, "C cash back of a 28", "C and the amount", "none"});
        }
        CheckField(Fixed("Q01", "Q01"), next(), name, log);
        CheckField(Fixed("n01", "n01"), next(), name, log);
        const std::string pin = next();
        if (!StartsWith(pin, "b")) log.Add({name, "b PIN block", "b", pin});
        else CheckField({"b PIN block", 16, 16, "0123456789ABCDEF", ""}, pin.substr(1), name, log);
        const std::string track = next();
        if (!StartsWith(track, "q;") || track.back() != '?' || track.find('=') == std::string::npos)
            log.Add({name, "q; track ?", "q;ACCOUNT=REST?", track});
        CheckField(Fixed("R letter", "RD"), next(), name, log);
        if (at < f.size() && StartsWith(f[at], "H")) {
            CheckField({"H group", 10, 10, kAlnumBlankChars, ""}, f[at], name, log);
            ++at;
        }
        CheckField(Fixed("product", "wNORVA650"), next(), name, log);
        if (at != f.size()) log.Add({name, "end", "product last", std::to_string(f.size() - at) + " more"});
        return log.Count() - before;
    }
    // "*" has neither the "R" letter nor the product identifier.
    const size_t fewest = star ? 5 : 6;
    if (f.size() < fewest) {
        log.Add({name, "field count", "at least " + std::to_string(fewest), std::to_string(f.size())});
        return log.Count() - before;
    }
    CheckField(Empty("piece behind the header's FS"), f[0], name, log);
    size_t at = 1;
    const std::string& card = f[at++];
    const size_t eq = card.find('=');
    if (StartsWith(card, "qM") && eq != std::string::npos) {
        CheckField({"qM account", 12, 19, kDigitChars, ""}, card.substr(2, eq - 2), name, log);
        CheckField({"= expiry YYMM?", 5, 5, kDigitChars + "?", ""}, card.substr(eq + 1), name, log);
        if (card.back() != '?') log.Add({name, "expiry end", "?", card});
    } else if (!StartsWith(card, "q;") && !StartsWith(card, "x;")) {
        log.Add({name, "card field", "qM, q; or x;", card});
    }
    if (!StartsWith(f[at], "B")) log.Add({name, "B amount", "B", f[at]});
    else CheckField({"B amount", 1, 12, kAmountChars, ""}, f[at].substr(1), name, log);
    ++at;
    if (at < f.size() && f[at] == "C0") ++at;
    if (at < f.size() && StartsWith(f[at], "0")) {
        // Merchant 3's second-amount group: "0", request field 1 in ten
        // places, "1", the second amount in seven (a "-" first when
        // negative).
        const std::string& g = f[at];
        if (g.size() != 1 + 10 + 1 + 7) {
            log.Add({name, "0 second-amount group", "19 characters", g});
        } else {
            CheckField(Fixed("0 group 12 marker", "1"), g.substr(11, 1), name, log);
            CheckField({"0 group second amount", 7, 7, kDigitChars, ""},
                       g[12] == '-' ? "0" + g.substr(13) : g.substr(12), name, log);
        }
        ++at;
    }
    CheckField(Fixed("Q01", "Q01"), at < f.size() ? f[at] : "", name, log);
    ++at;
    CheckField(Fixed("n01", "n01"), at < f.size() ? f[at] : "", name, log);
    ++at;
    if (star) {
        // The closing call's tag fields, each once, in their order.
        for (const char* id : {"a", "S", "T"})
            if (at < f.size() && StartsWith(f[at], id)) ++at;
        if (at != f.size()) log.Add({name, "end", "the amount's fixed fields or the tags last", f[at]});
        return log.Count() - before;
    }
    if (at < f.size() && StartsWith(f[at], "R")) {
        CheckField({"R letter", 2, 2, kAlnumChars, ""}, f[at], name, log);
        ++at;
    }
    if (bang) {
        CheckSequenceGroup(f, at, name, log);
        return log.Count() - before;
    }
    if (at < f.size() && StartsWith(f[at], "H")) {
        CheckField({"H group", 10, 10, kAlnumBlankChars, ""}, f[at], name, log);
        ++at;
    }
    CheckField(Fixed("product", "wNORVA650"), at < f.size() ? f[at] : "", name, log);
    if (at + 1 != f.size()) log.Add({name, "end", "product last", std::to_string(f.size() - at - 1) + " more"});
    return log.Count() - before;
}

std::string Proc69Host::Answer(const std::string& action, const Proc69Message& m) {
    const std::string verb = ActionVerb(action);
    const std::string arg = ActionArgument(action);
    const std::string fs(1, kFs);
    const std::string head = (m.header + std::string(45, ' ')).substr(0, 45);
    if (verb == "approve") {
        // "CODE/NINE": the approval carries the host's h group too.
        const size_t slash = arg.find('/');
        const std::string code = arg.substr(0, slash);
        std::string reply = head + "000" + fs + "F" + code + fs + "gAPPROVED " + code;
        if (slash != std::string::npos) reply += fs + "h" + arg.substr(slash + 1);
        return reply;
    }
    if (verb == "decline") return head + "051" + fs + "g" + arg;
    if (verb == "inquiry") {
        std::string reply = head + "000" + fs + "gAPPROVED";
        const char letters[] = {'m', 'x', 'y'};
        size_t from = 0;
        for (const char letter : letters) {
            const size_t bar = arg.find('|', from);
            reply += fs + std::string(1, letter) + " " + arg.substr(from, bar - from);
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        return reply;
    }
    if (verb == "resync") return head + "899" + fs + "h" + arg + fs + "gRESYNC";
    if (verb == "download") return arg;
    // The answer to another request: a part of the setup download, which
    // carries no response code.
    if (verb == "wrong-sequence") return "X1P991X~aMERCH42~bLINE";
    return std::string();
}

std::string Proc69Host::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    if (code_ == '*') {
        // STX, the text, NUL, and the check character: the exclusive-or of
        // the text and the NUL.
        std::string out;
        for (char c : bytes) {
            if (nulState_ == 0) {
                if (c == kStx) {
                    nulState_ = 1;
                    nulText_.clear();
                }
            } else if (nulState_ == 1) {
                if (c == '\0') nulState_ = 2;
                else if (nulText_.size() < kMaxFrame) nulText_ += c;
                else nulState_ = 0;
            } else {
                nulState_ = 0;
                char x = 0;
                for (char t : nulText_) x = static_cast<char>(x ^ t);
                const bool ok = x == c;
                if (!ok) {
                    ++bad_;
                    out.push_back(kNak);
                    continue;
                }
                out += Take(nulText_, ok);
            }
        }
        return out;
    }
    return FeedFrames(reader_, bytes, bad_, [this](const std::string& text, bool checkOk) { return Take(text, checkOk); });
}

// Bytes for the line: at once, or behind an answer still held back, so
// the line carries the host's answers in the order it gave them.
std::string Proc69Host::Deliver(const std::string& bytes) {
    std::lock_guard<std::mutex> g(heldMu_);
    if (!holding_) return bytes;
    queued_ += bytes;
    return std::string();
}

std::string Proc69Host::Take(const std::string& text, bool checkOk) {
    Proc69Message m = Parse(text);
    m.checkOk = checkOk;
    messages_.push_back(m);
    if (!checkOk) return std::string();
    std::string action = TakeAction(script_, fallback_);
    if (Check(m, "message " + std::to_string(messages_.size()), deviations_) > 0) action = "decline:LAYOUT";
    if (IsExtraAction(action)) return Deliver(ExtraAnswer(action));
    if (ActionVerb(action) == "ack-then-approve") {
        // The ACK says the host took the message; its answer follows
        // separately, as a host that answers after working on it sends it.
        // Answers to later messages wait behind it.
        const std::string frame = Frame(Answer("approve:" + ActionArgument(action), m));
        {
            std::lock_guard<std::mutex> g(heldMu_);
            holding_ = true;
        }
        later_.Run(std::chrono::milliseconds(30), [this, frame] {
            std::lock_guard<std::mutex> g(heldMu_);
            tcp_->Send(frame + queued_);
            queued_.clear();
            holding_ = false;
        });
        return std::string(1, kAck);
    }
    return Deliver(std::string(1, kAck) + Frame(Answer(action, m)));
}

}  // namespace peers
