/*
 * Plays the host's end of an authorization line. Bytes from TcpHost reach FsHostProc47::Feed,
 * which gathers them into frames, has ParseFsYRequest take a good frame apart and CheckFsYRequest
 * judge the parts, then takes the next scripted action and sends what FsYReply builds for it. The
 * parser rejects nothing: it fills in what it recognizes, and the checker turns what is missing or
 * odd into log entries. The line's callback and the test's calls share the script, the requests
 * and the bad-frame count, so one mutex guards them.
 */
#include "peers/hosts/fs_host_proc47.h"

#include "peers/block_host.h"
#include "peers/tcp_host.h"

namespace peers {

namespace {

constexpr char kFs = 0x1C;
constexpr char kEsc = 0x1B;

// Empty places are kept, which the section check relies on: "A", FS gives "A" and "", and empty
// text gives one empty piece.
std::vector<std::string> Split(const std::string& t, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t p = t.find(sep, at);
        out.push_back(t.substr(at, p == std::string::npos ? std::string::npos : p - at));
        if (p == std::string::npos) break;
        at = p + 1;
    }
    return out;
}

bool AllDigits(const std::string& t) {
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return !t.empty();
}

// The amount field: 7 characters of amount (a "-" may lead), six zeros,
// the entry code, the presence code, "4" and the card-present code.
bool IsAmountField(const std::string& f) {
    // Places 0 to 16 are read below. "00012500000001140" passes: amount 0001250, six zeros, entry
    // 1, presence 1, "4" at index 15, card-present 0.
    if (f.size() < 17) return false;
    const std::string amount = f.substr(f[0] == '-' ? 1 : 0, f[0] == '-' ? 6 : 7);
    return AllDigits(amount) && f.compare(7, 6, "000000") == 0 && f[15] == '4';
}

}  // namespace

FsProc47Request ParseFsYRequest(const std::string& text, const std::string& header) {
    FsProc47Request r;
    r.frame = text;
    std::string rec = text;
    // A missing header does not stop the parse; headerFound stays false and the checker logs it.
    // An empty header also counts as not found.
    if (!header.empty() && rec.compare(0, header.size(), header) == 0) {
        r.headerFound = true;
        rec = rec.substr(header.size());
    }
    // The ESC-framed section sits inside the amount field; what follows
    // its closing ESC are the remaining fields.
    std::string before = rec, tail;
    // The first and the last ESC bound the section. With a single ESC both searches meet, so
    // section and tail stay empty.
    const size_t open = rec.find(kEsc);
    if (open != std::string::npos) {
        const size_t close = rec.rfind(kEsc);
        before = rec.substr(0, open);
        if (close > open) {
            r.section = Split(rec.substr(open + 1, close - open - 1), kFs);
            tail = rec.substr(close + 1);
        }
    }
    bool inAmount = false;
    for (const std::string& f : Split(before, kFs)) {
        // The first field of this shape ends the leading fields; later pieces are amount groups
        // even if they look the same.
        if (!inAmount && r.amount.empty() && IsAmountField(f)) {
            r.amount = f.substr(0, 7);
            r.codes = f.substr(7, 10);
            inAmount = true;
            continue;
        }
        if (inAmount)
            r.amountGroups.push_back(f);
        else
            r.fields.push_back(f);
    }
    if (!tail.empty()) {
        std::vector<std::string> rest = Split(tail, kFs);
        // The FS that separates the next field from the section.
        if (!rest.empty() && rest.front().empty()) rest.erase(rest.begin());
        r.after = rest;
    }
    for (const std::string& g : r.section) {
        // "01311234" gives presence "1" and value "1234". Below four characters substr(4) would
        // throw. A later 013 group overwrites an earlier one.
        if (g.compare(0, 3, "013") == 0 && g.size() >= 4) {
            r.hasCvvGroup = true;
            r.cvvPresence = g.substr(3, 1);
            r.cvvValue = g.substr(4);
        }
    }
    return r;
}

int CheckFsYRequest(const FsProc47Request& r, const std::string& name, DeviationLog& log) {
    // The log runs on across requests, so the result is its growth from here, not its total.
    const int before = log.Count();
    if (!r.headerFound) log.Add({name, "header", "the merchant's host header", r.frame});
    if (!r.frame.empty() && r.frame.back() == kFs)
        log.Add({name, "end of record", "the last field", "a separator with nothing behind"});
    if (r.fields.size() < 2 || r.fields.size() > 3) {
        log.Add({name, "fields before the amount",
                 "transaction text, account and (keyed) expiry",
                 std::to_string(r.fields.size()) + " in " + ShowControls(r.frame)});
    } else {
        CheckField({"transaction text", 1, 10, kAlnumChars, ""}, r.fields[0], name, log);
        const std::string& account = r.fields[1];
        const bool track = !account.empty() && (account[0] == '%' || account[0] == ';');
        CheckField({"account", 12, track ? size_t{80} : size_t{19}, track ? "" : kDigitChars, ""}, account, name,
                   log);
        if (r.fields.size() == 3)
            CheckField({"expiry MMYY", 4, 4, kDigitChars, ""}, r.fields[2], name, log);
    }
    // Amount and codes are filled together. Without them the substr calls below would throw on the
    // empty codes, so the check ends here.
    if (r.amount.empty()) {
        log.Add({name, "amount field", "7 places and 10 codes", ShowControls(r.frame)});
        return log.Count() - before;
    }
    // Codes begin at place 7 of the field, so indexes 6, 7 and 9 are its places 13, 14 and 16.
    // Index 8 is the "4" IsAmountField has already required.
    CheckField({"entry code", 1, 1, "12", ""}, r.codes.substr(6, 1), name, log);
    CheckField({"presence code", 1, 1, "012", ""}, r.codes.substr(7, 1), name, log);
    CheckField({"card-present code", 1, 1, "03", ""}, r.codes.substr(9, 1), name, log);
    for (const std::string& g : r.amountGroups) {
        // Empty and all-digit groups pass; another one must be the 10-character lead plus 29
        // places, 39 in all.
        if (g.empty() || g.find_first_not_of(kDigitChars) == std::string::npos) continue;
        if (g.rfind("036001201N", 0) != 0 || g.size() != 39)
            log.Add({name, "address-verification group", "\"036001201N\" and 29 places", g});
    }
    for (size_t i = 0; i < r.section.size(); ++i) {
        const std::string& g = r.section[i];
        // Without the lead group the section opens with the CVV2 group's
        // FS, which leaves an empty first place.
        if (i == 0 && g.empty() && r.section.size() > 1) continue;
        if (g == "0011" || g.rfind("002", 0) == 0 || g == "00312506") continue;
        // Eight characters are "013", the presence digit and at least four places of value.
        if (g.rfind("013", 0) == 0 && g.size() >= 8 && std::string("0129").find(g[3]) != std::string::npos)
            continue;
        log.Add({name, "additional-data group", "0011, 002.., 00312506 or 013..", g});
    }
    if (!r.after.empty())
        log.Add({name, "fields after the amount", "none", ShowControls(r.frame)});
    return log.Count() - before;
}

std::string FsYReply(const FsProc47Action& a, const FsProc47Request& r) {
    switch (a.kind) {
        case FsProc47Action::Approve: {
            // Cutting to six first keeps the pad length from going below zero: "123" becomes "123"
            // and three blanks.
            std::string code = a.code.substr(0, 6);
            code += std::string(6 - code.size(), ' ');
            std::string t = "96500AA" + code + kFs + a.reference + "~";
            if (r.hasCvvGroup) t += std::string(1, kFs) + "013" + a.cvvResult;
            return t;
        }
        case FsProc47Action::Decline:
            return "96500ND";
        case FsProc47Action::Refer:
            return "96500NR";
        case FsProc47Action::Refuse:
            return "965" + a.status + a.text;
        // Kinds without a text of their own give an empty reply, so Feed passes Late and Dropped
        // in as Approve.
        default:
            return std::string();
    }
    return std::string();
}

FsHostProc47::FsHostProc47(std::string header, int port) : header_(std::move(header)) {
    // The callback uses tcp_ itself for late and dropped answers, so the pointer is set before
    // Start.
    tcp_ = std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); }, port);
    tcp_->Start();
}

// Stopped while the members still stand, since the callback works on them through this.
FsHostProc47::~FsHostProc47() { tcp_->Stop(); }

int FsHostProc47::port() const { return tcp_->port(); }

void FsHostProc47::Script(const std::vector<FsProc47Action>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    // Replaces what was left of the old script and starts from its first action; recorded requests
    // stay.
    script_ = actions;
    next_ = 0;
}

std::vector<FsProc47Request> FsHostProc47::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

std::string FsHostProc47::Received() { return tcp_->Received(); }

int FsHostProc47::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

std::string FsHostProc47::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        // The reader keeps its state between calls, so a frame may arrive split over several
        // chunks.
        if (reader_.Feed(c) == FrameReader::Event::Frame) {
            // A damaged frame gets NAK only: it is not recorded and uses up no action.
            if (!reader_.CheckOk()) {
                ++bad_;
                out.push_back(kNak);
                continue;
            }
            const FsProc47Request request = ParseFsYRequest(reader_.Text(), header_);
            requests_.push_back(request);
            FsProc47Action action = next_ < script_.size() ? script_[next_++] : FsProc47Action();
            // A deviation overrides the scripted kind, even Silent, and the action is still used
            // up.
            if (CheckFsYRequest(request, "request " + std::to_string(requests_.size()),
                                deviations_) > 0)
                action.kind = FsProc47Action::Decline;
            FsProc47Action approval = action;
            approval.kind = FsProc47Action::Approve;
            switch (action.kind) {
                case FsProc47Action::Silent:
                    break;
                case FsProc47Action::Ack:
                    out += ExtraAnswer("ack");
                    break;
                case FsProc47Action::Garbage:
                    out += ExtraAnswer(action.garbage);
                    break;
                case FsProc47Action::Late:
                    out += AnswerLate(*tcp_, later_, lateBy_, FsYReply(approval, request));
                    break;
                case FsProc47Action::Dropped:
                    out += AnswerDropped(*tcp_, later_, FsYReply(approval, request));
                    break;
                default:
                    out.push_back(kAck);
                    out += Frame(FsYReply(action, request));
                    break;
            }
        }
    }
    return out;
}

}  // namespace peers
