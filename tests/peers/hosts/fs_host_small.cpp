#include "peers/hosts/fs_host_small.h"

#include <chrono>
#include <string>
#include <thread>

namespace peers {
namespace {

constexpr char kFs = '\x1c';
const std::string kFsText(1, kFs);
constexpr int kSmallFsLineTurnaroundMs = 50;

// ---- The layout tables --------------------------------------------------------------------
// The keyed sale of the form "ACT EXP AMT" (account, expiry entered MMYY,
// amount entered with two decimals), on the dial-up link (the line the
// terminal's TCP link stands for), as each host reads it. "item" is the
// merchant's host item, "body" the sale's template. YYMM is the expiry in
// the exchange's order, year first.
//
// x  item, FS (the header), then the record:
//      front   the template with its second character one up (a keyed
//              card); the status digit "0" or "1"; the batch reference's
//              last two characters; the sequence number less one and the
//              sequence number's last three digits (three digits each);
//              the account right behind it
//      FS, expiry YYMM and the amount in hundredths right behind it, FS,
//      the second amount (empty), FS, then FS, "0P" and eleven "0", FS (the
//      closing group and the exchange's separator behind it)
// w  item, FS, the template, FS and each field: account, expiry YYMM, the
//    amount in hundredths, the date MMDDYY, the time HHMM; an empty field
//    at the end
// O  the item left-aligned in 21 places, FS, "RQ", FS, the trace number
//    (six digits), FS, account "=" expiry (sent MMYY, the host's order), FS
//    and the amount block: FS, the amount in hundredths, FS, "000", FS, the
//    template, FS, date YYMMDD and time HHMMSS, FS, the type digit "2" (a
//    sale), FS, the approval-code field (empty), FS, FS, FS, FS, FS, "C  ",
//    FS, the sequence number less one (six digits), FS; an empty field at
//    the end
// N  item, FS, the status letter "@" and the template, FS, account, FS,
//    expiry YYMM, FS, the amount with its decimal point; with the address
//    check "#", the postal code (up to nine letters, digits or blanks), "#"
//    and the street (up to twenty, upper case) right behind the amount; an
//    empty field at the end
// J  item, FS (the framing text; no header), account, FS, expiry YYMM, FS,
//    the amount with its decimal point; an empty field at the end
// R  item, no separator anywhere: the template, the account as entered,
//    the purchase code (2 digits), the voice approval (6 digits), request
//    field 1 (10 digits), today's date as the terminal shows it (10
//    characters), the amount in hundredths (7 digits); nothing after it
//
// O's line also confirms each answer it took: the item in 21 places, FS,
// "C" and "P" (the line goes down) or "N" (it stays up); the host answers
// nothing to it.
//
// Settlement messages:
// x  item, FS, then one record: the settlement header text of the merchant
//    (the host item), "C10", three digits of the batch sequence, "000", the
//    batch reference's last two characters, the two totals groups (count,
//    amount, count, amount each, eight numbers FS-separated; the
//    subtractions zero or negative), FS, six characters of the merchant's
//    setup text
// O  the item in 21 places, FS, "BC", FS, six digits (sequence + 1), FS,
//    date and time (12 digits), FS, FS, FS, four digits, FS, eight digits,
//    FS, four digits (or "-" and three), FS, eight digits, FS, "0000", FS,
//    "00000000", FS, four digits (the total count), FS, eight digits or "-"
//    and eight, FS, "NORVALE2.51", FS, six digits or "-" and five (sequence
//    less one), FS; an empty field at the end
// N  item, FS, "l" and the template, FS, four characters, FS, up to eight,
//    FS, the rest of the setup text, FS, the count, FS, the count, then per
//    stored sale FS and the comma-separated detail: account, amount, status
//    letter and template, six characters of the approval, the extra value,
//    the day-of-year group (three digits or "TXX")
// R  item, "R1", a blank or "-", nine digits, three digits (15 characters)
//
// Replies (the host's own layouts):
// x  fourteen characters and "0" at 15 (approved) or "5"; from 16 the
//    answer's parts cut by FS: "APPROVED", a reference, the approval code
// w, J  "APPROVED "/"APPROVAL " and the code; a decline its text
// O  "RS", the code "01" (approved) or "10", "A" and the approval code, " S "
//    and the host's time HHMMSS; a decline "RS10" and its text
// N  "AP", the code, FS and the day-of-year group; "AP DUP " for a
//    duplicate; a decline its text
// R  the request code, the reply code ("A0" declines, any other letters or
//    digits approve), sixteen places of text and the approval code; a
//    decline "A0" and its text
// ---------------------------------------------------------------------------------------------

bool AllOf(const std::string& t, const std::string& chars) {
    for (char c : t)
        if (chars.find(c) == std::string::npos) return false;
    return true;
}

bool IsAmountWithPoint(const std::string& t) {
    const size_t dot = t.find('.');
    return dot != std::string::npos && dot >= 1 && dot + 3 == t.size() &&
           AllOf(t.substr(0, dot), kDigitChars) && AllOf(t.substr(dot + 1), kDigitChars);
}

void CheckCount(const std::vector<std::string>& f, size_t n, const std::string& text,
                const std::string& name, DeviationLog& log, bool& ok) {
    ok = f.size() == n;
    if (!ok)
        log.Add({name, "field count", std::to_string(n),
                 std::to_string(f.size()) + " in " + ShowControls(text)});
}

// x's front: template, status digit, reference, two sequence groups, the
// account. The split is the one whose two sequence groups follow each other.
void CheckXFront(const std::string& front, const std::string& body, const std::string& name,
                 DeviationLog& log) {
    if (front.compare(0, body.size(), body) != 0) {
        log.Add({name, "template", body, front.substr(0, body.size())});
        return;
    }
    if (front.size() <= body.size() || (front[body.size()] != '0' && front[body.size()] != '1')) {
        log.Add({name, "status digit", "0 or 1", front.substr(body.size(), 1)});
        return;
    }
    const std::string rest = front.substr(body.size() + 1);
    for (size_t ref = 0; ref <= 2; ++ref) {
        if (rest.size() < ref + 6) break;
        const std::string before = rest.substr(ref, 3), seq = rest.substr(ref + 3, 3);
        const std::string account = rest.substr(ref + 6);
        if (!AllOf(before, kDigitChars) || !AllOf(seq, kDigitChars) || before.size() != 3 ||
            seq.size() != 3)
            continue;
        if ((std::stoi(before) + 1) % 1000 != std::stoi(seq) % 1000) continue;
        if (account.size() < 12 || account.size() > 19 || !AllOf(account, kDigitChars)) continue;
        return;
    }
    log.Add({name, "front part", "reference, sequence less one, sequence, account", rest});
}

void CheckSale(const SmallFsTerminal& t, const std::string& text, const std::string& name,
               DeviationLog& log) {
    std::vector<std::string> f = CutAt(text, kFs);
    bool ok = false;
    const std::string account = "account";
    switch (t.code) {
        case 'x': {
            CheckCount(f, 7, text, name, log, ok);
            if (!ok) return;
            CheckField(Fixed("host item", t.item), f[0], name, log);
            std::string keyed = t.body;
            if (keyed.size() >= 2) ++keyed[1];
            CheckXFront(f[1], keyed, name, log);
            if (f[2].size() < 5 || !AllOf(f[2], kDigitChars))
                log.Add({name, "expiry and amount", "YYMM and the amount in hundredths", f[2]});
            CheckField(Empty("second amount"), f[3], name, log);
            CheckField(Empty("before the closing group"), f[4], name, log);
            CheckField(Fixed("closing group", "0P" + std::string(11, '0')), f[5], name, log);
            CheckField(Empty("end"), f[6], name, log);
            return;
        }
        case 'w':
            CheckCount(f, 8, text, name, log, ok);
            if (!ok) return;
            CheckField(Fixed("host item", t.item), f[0], name, log);
            CheckField(Fixed("template", t.body), f[1], name, log);
            CheckField({account, 12, 19, kDigitChars, ""}, f[2], name, log);
            CheckField({"expiry (YYMM)", 4, 4, kDigitChars, ""}, f[3], name, log);
            CheckField({"amount (hundredths)", 1, 12, kDigitChars, ""}, f[4], name, log);
            CheckField({"date (MMDDYY)", 6, 6, kDigitChars, ""}, f[5], name, log);
            CheckField({"time (HHMM)", 4, 4, kDigitChars, ""}, f[6], name, log);
            CheckField(Empty("end"), f[7], name, log);
            return;
        case 'N':
            CheckCount(f, 6, text, name, log, ok);
            if (!ok) return;
            CheckField(Fixed("host item", t.item), f[0], name, log);
            CheckField(Fixed("status letter and template", "@" + t.body), f[1], name, log);
            CheckField({account, 12, 19, kDigitChars, ""}, f[2], name, log);
            CheckField({"expiry (YYMM)", 4, 4, kDigitChars, ""}, f[3], name, log);
            {
                const std::vector<std::string> a = CutAt(f[4], '#');
                if (!IsAmountWithPoint(a[0]))
                    log.Add({name, "amount", "digits, \".\", two digits", a[0]});
                if (a.size() == 3) {
                    CheckField({"postal code", 1, 9, kAlnumBlankChars, ""}, a[1], name, log);
                    CheckField({"street", 1, 20, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ ", ""}, a[2],
                               name, log);
                } else if (a.size() != 1) {
                    log.Add({name, "address check", "\"#\" postal code \"#\" street", f[4]});
                }
            }
            CheckField(Empty("end"), f[5], name, log);
            return;
        case 'R': {
            // Fixed places from the end: the account is all that may vary.
            const std::string lead = t.item + t.body;
            if (text.compare(0, lead.size(), lead) != 0 || text.size() < lead.size() + 35 + 12) {
                log.Add({name, "item and template", lead, ShowControls(text)});
                return;
            }
            const std::string tail = text.substr(text.size() - 35);
            CheckField({account, 12, 19, kDigitChars, ""},
                       text.substr(lead.size(), text.size() - 35 - lead.size()), name, log);
            CheckField({"purchase code", 2, 2, kDigitChars, ""}, tail.substr(0, 2), name, log);
            CheckField({"voice approval", 6, 6, kDigitChars, ""}, tail.substr(2, 6), name, log);
            CheckField({"request field 1", 10, 10, kDigitChars, ""}, tail.substr(8, 10), name, log);
            CheckField({"date", 10, 10, kDigitChars + "-/", ""}, tail.substr(18, 10), name, log);
            CheckField({"amount (hundredths)", 7, 7, kDigitChars, ""}, tail.substr(28, 7), name,
                       log);
            return;
        }
        case 'J': {
            CheckCount(f, 5, text, name, log, ok);
            if (!ok) return;
            CheckField(Fixed("host item", t.item), f[0], name, log);
            CheckField({account, 12, 19, kDigitChars, ""}, f[1], name, log);
            CheckField({"expiry (YYMM)", 4, 4, kDigitChars, ""}, f[2], name, log);
            if (!IsAmountWithPoint(f[3]))
                log.Add({name, "amount", "digits, \".\", two digits", f[3]});
            CheckField(Empty("end"), f[4], name, log);
            return;
        }
        case 'O': {
            CheckCount(f, 19, text, name, log, ok);
            if (!ok) return;
            std::string item = t.item.substr(0, 21);
            item.resize(21, ' ');
            CheckField(Fixed("terminal item", item), f[0], name, log);
            CheckField(Fixed("record kind", "RQ"), f[1], name, log);
            CheckField({"trace number", 1, 6, kDigitChars, ""}, f[2], name, log);
            const size_t eq = f[3].find('=');
            if (eq == std::string::npos) {
                log.Add({name, "account=expiry", "account \"=\" expiry", f[3]});
            } else {
                CheckField({account, 12, 19, kDigitChars, ""}, f[3].substr(0, eq), name, log);
                CheckField({"expiry (MMYY)", 4, 4, kDigitChars, ""}, f[3].substr(eq + 1), name,
                           log);
            }
            CheckField(Empty("before the amount"), f[4], name, log);
            CheckField({"amount (hundredths)", 1, 12, kDigitChars, ""}, f[5], name, log);
            CheckField(Fixed("reference amount", "000"), f[6], name, log);
            CheckField(Fixed("template", t.body), f[7], name, log);
            CheckField({"date and time", 12, 12, kDigitChars, ""}, f[8], name, log);
            CheckField(Fixed("type digit (sale)", "2"), f[9], name, log);
            for (size_t i = 10; i <= 14; ++i) CheckField(Empty("empty group"), f[i], name, log);
            CheckField(Fixed("C group", "C  "), f[15], name, log);
            CheckField({"sequence less one", 6, 6, kDigitChars + "-", ""}, f[16], name, log);
            CheckField(Empty("after the sequence"), f[17], name, log);
            CheckField(Empty("end"), f[18], name, log);
            return;
        }
        default:
            log.Add({name, "processor code", "x, w, O, N, J or R", std::string(1, t.code)});
    }
}

bool IsSettlement(const SmallFsTerminal& t, const std::string& text) {
    const std::vector<std::string> f = CutAt(text, kFs);
    switch (t.code) {
        case 'x':
            return f.size() > 1 && f[1].find("C10") != std::string::npos;
        case 'O':
            return f.size() > 1 && f[1] == "BC";
        case 'N':
            return f.size() > 1 && !f[1].empty() && f[1][0] == 'l';
        case 'R':
            return text.find("R1") == t.item.size();
        default:
            return false;
    }
}

void CheckSettlement(const SmallFsTerminal& t, const std::string& text, const std::string& name,
                     DeviationLog& log) {
    const std::vector<std::string> f = CutAt(text, kFs);
    bool ok = false;
    switch (t.code) {
        case 'x': {
            CheckCount(f, 10, text, name, log, ok);
            if (!ok) return;
            CheckField(Fixed("host item", t.item), f[0], name, log);
            const std::string& lead = f[1];
            const std::string head = t.item + "C10";
            if (lead.compare(0, head.size(), head) != 0) {
                log.Add({name, "settlement lead", head, lead});
                return;
            }
            const std::string rest = lead.substr(head.size());
            // Three digits of the batch sequence, "000", the reference's
            // two characters, then the first number of the totals.
            if (rest.size() < 9 || !AllOf(rest.substr(0, 3), kDigitChars) ||
                rest.substr(3, 3) != "000" || !AllOf(rest.substr(8), kDigitChars + "-"))
                log.Add({name, "sequence, \"000\", reference, first count",
                         "three digits, 000, two, a count", rest});
            for (size_t i = 2; i <= 8; ++i)
                CheckField({"totals number", 1, 14, kDigitChars + "-", ""}, f[i], name, log);
            CheckField({"merchant setup", 0, 6, "", ""}, f[9], name, log);
            return;
        }
        case 'O': {
            CheckCount(f, 17, text, name, log, ok);
            if (!ok) return;
            std::string item = t.item.substr(0, 21);
            item.resize(21, ' ');
            CheckField(Fixed("terminal item", item), f[0], name, log);
            CheckField(Fixed("record kind", "BC"), f[1], name, log);
            CheckField({"sequence plus one", 6, 6, kDigitChars, ""}, f[2], name, log);
            CheckField({"date and time", 12, 12, kDigitChars, ""}, f[3], name, log);
            CheckField(Empty("empty 1"), f[4], name, log);
            CheckField(Empty("empty 2"), f[5], name, log);
            CheckField({"return count", 4, 4, kDigitChars, ""}, f[6], name, log);
            CheckField({"return amount", 8, 8, kDigitChars, ""}, f[7], name, log);
            CheckField({"sale count", 4, 4, kDigitChars + "-", ""}, f[8], name, log);
            CheckField({"net amount", 8, 8, kDigitChars, ""}, f[9], name, log);
            CheckField(Fixed("zero count", "0000"), f[10], name, log);
            CheckField(Fixed("zero amount", "00000000"), f[11], name, log);
            CheckField({"total count", 4, 4, kDigitChars + "-", ""}, f[12], name, log);
            CheckField({"batch total", 8, 9, kDigitChars + "-", ""}, f[13], name, log);
            CheckField(Fixed("product and version", "NORVALE2.51"), f[14], name, log);
            CheckField({"sequence less one", 6, 6, kDigitChars + "-", ""}, f[15], name, log);
            CheckField(Empty("end"), f[16], name, log);
            return;
        }
        case 'N': {
            if (f.size() < 7) {
                log.Add({name, "field count", "7 or more", std::to_string(f.size())});
                return;
            }
            CheckField(Fixed("host item", t.item), f[0], name, log);
            CheckField(Fixed("settlement letter and template", "l" + t.body), f[1], name, log);
            CheckField({"setup 1-4", 0, 4, "", ""}, f[2], name, log);
            CheckField({"setup 5-12", 0, 8, "", ""}, f[3], name, log);
            CheckField({"count", 1, 6, kDigitChars, ""}, f[5], name, log);
            if (f[6].substr(0, f[5].size()) != f[5]) log.Add({name, "count again", f[5], f[6]});
            for (size_t i = 7; i < f.size(); ++i) {
                if (i == f.size() - 1 && f[i].empty()) break;
                const std::vector<std::string> d = CutAt(f[i], ',');
                if (d.size() != 6) {
                    log.Add({name, "detail", "six comma-separated values", f[i]});
                    continue;
                }
                CheckField({"detail account", 12, 19, kDigitChars, ""}, d[0], name, log);
                if (!IsAmountWithPoint(d[1]))
                    log.Add({name, "detail amount", "digits . two digits", d[1]});
                if (d[2] != "@" + t.body)
                    log.Add({name, "detail letter and template", "@" + t.body, d[2]});
                CheckField({"detail approval", 1, 6, "", ""}, d[3], name, log);
                if (!(d[5] == "TXX" || (d[5].size() == 3 && AllOf(d[5], kDigitChars))))
                    log.Add({name, "day-of-year group", "three digits or TXX", d[5]});
            }
            return;
        }
        case 'R': {
            const std::string rec = text.substr(t.item.size());
            if (rec.size() != 15 || rec.substr(0, 2) != "R1" || (rec[2] != ' ' && rec[2] != '-') ||
                !AllOf(rec.substr(3), kDigitChars))
                log.Add({name, "R1 record", "\"R1\", sign, nine digits, three digits", rec});
            return;
        }
        default:
            return;
    }
}

}  // namespace

SmallFsHost::SmallFsHost(SmallFsTerminal terminal) : terminal_(std::move(terminal)) {}

SmallFsHost::~SmallFsHost() { Stop(); }

void SmallFsHost::ServeTcp(int port) {
    tcp_ = std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); }, port);
    tcp_->Start();
}

bool SmallFsHost::ServeLine(const std::string& device) {
    line_ = std::make_unique<LinePeer>(
        device,
        [this](const std::string& in) {
            std::string out = Feed(in);
            // The packet network speaks seven bits with even parity; the line
            // peer strips and makes the parity bit. A host on a serial line
            // answers after its line turnaround, never
            // in the microsecond a pty allows: the terminal clears what it has
            // received once its message has gone.
            if (!out.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(kSmallFsLineTurnaroundMs));
            return out;
        },
        /*evenParity=*/true);
    if (!line_->ok()) return false;
    line_->Start();
    return true;
}

void SmallFsHost::Stop() {
    if (tcp_) tcp_->Stop();
    if (line_) line_->Stop();
}

void SmallFsHost::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& a : actions) script_.push_back(a);
}

std::vector<std::string> SmallFsHost::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

int SmallFsHost::Check(const std::string& text, const std::string& name, DeviationLog& log) const {
    const int before = log.Count();
    if (IsSettlement(terminal_, text))
        CheckSettlement(terminal_, text, name, log);
    else
        CheckSale(terminal_, text, name, log);
    return log.Count() - before;
}

std::string SmallFsHost::Reply(const std::string& verb, const std::string& arg) const {
    const bool yes = verb == "approve" || verb == "ok";
    const std::string code = verb == "ok" ? std::string("000000") : arg;
    switch (terminal_.code) {
        case 'x':
            return std::string("X011000000000") + "0" + (yes ? "0" : "5") +
                   (yes ? "APPROVED" + kFsText + "000001" + kFsText + code + kFsText
                        : arg + kFsText + kFsText + kFsText);
        case 'O':
            return yes ? "RS01A" + code + " S 102030" : "RS10" + arg;
        case 'N':
            if (verb == "dup") return "AP DUP " + arg;
            return yes ? "AP" + code + kFsText + "064" : arg;
        case 'w':
            return yes ? "APPROVED " + code : arg;
        case 'R':
            return yes ? "C1A1" + std::string("APPROVED        ") + code : "C1A0" + arg;
        default:
            return yes ? "APPROVAL " + code : arg;
    }
}

std::vector<std::string> SmallFsHost::Confirmations() {
    std::lock_guard<std::mutex> g(mu_);
    return confirmations_;
}

std::string SmallFsHost::Answer(const std::string& text, bool checkOk) {
    if (!checkOk) {
        deviations_.Add({"frame", "check character", "the block check", ShowControls(text)});
        return std::string();
    }
    if (terminal_.code == 'O') {
        std::string item = terminal_.item.substr(0, 21);
        item.resize(21, ' ');
        const std::string lead = item + kFsText + "C";
        if (text.size() == lead.size() + 1 && text.compare(0, lead.size(), lead) == 0) {
            if (text.back() != 'P' && text.back() != 'N')
                deviations_.Add(
                    {"O confirmation", "line state", "P or N", text.substr(lead.size())});
            confirmations_.push_back(text);
            return std::string();
        }
    }
    requests_.push_back(text);
    const std::string name =
        std::string(1, terminal_.code) + " message " + std::to_string(requests_.size());
    const int found = Check(text, name, deviations_);
    const std::string action = TakeAction(script_, "silent");
    if (IsExtraAction(action)) return ExtraAnswer(action);
    const std::string verb = ActionVerb(action), arg = ActionArgument(action);
    if (found == 0 && tcp_ && verb == "late")
        return AnswerLate(*tcp_, later_, std::chrono::milliseconds(40000), Reply("approve", arg));
    if (found == 0 && tcp_ && verb == "drop")
        return AnswerDropped(*tcp_, later_, Reply("approve", "000000"));
    std::string reply;
    if (found > 0)
        reply = Reply("decline", "LAYOUT");
    else if (verb == "raw")
        reply = arg;
    else if (verb == "refuse")
        reply = Reply("decline", "NOT SETTLED");
    else
        reply = Reply(verb, arg);
    return std::string(1, kAck) + Frame(reply);
}

std::string SmallFsHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    return FeedFrames(reader_, bytes, bad_,
                      [this](const std::string& text, bool ok) { return Answer(text, ok); });
}

}  // namespace peers
