/*
 * Plays a card host for tests: bytes from a socket become frames, Parse cuts each frame into
 * header, head and records, Check compares them with the layout tables, and Answer builds the
 * reply from an action. The constructor's road picks Feed, which answers frame by frame, or
 * FeedCardServer, which answers in text lines and holds a settlement's answer back until EOT. Both
 * run under mu_, which also guards the script, the fallback and the message list that tests reach
 * through Script, Fallback and Messages. A message that deviates gets the action "code:9LY" in
 * place of a scripted one.
 */
#include "peers/hosts/fs_host_proc74.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"

namespace peers {
namespace {

constexpr char kFs = '\x1c';
constexpr char kUs = '\x1f';
constexpr size_t kMaxFrame = 8192;
constexpr size_t kHeadWidth = 10;
constexpr size_t kIdWidth = 2;

// The 95 characters from the blank to the tilde. The loop stops at 0x7f, a value a signed char can
// still hold, so it ends on platforms of either signedness.
const std::string kPrintable = [] {
    std::string s;
    for (char c = 0x20; c < 0x7f; ++c) s += c;
    return s;
}();

// Starts with one empty piece, so even an empty text yields a piece and Parse may read pieces[0]
// unasked. Two FS in a row, or one at the end, give an empty piece rather than none.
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

// The value rules of the field ids, from the record tables of the
// authorization and settlement messages.
const std::map<std::string, FieldRule>& AuthRules() {
    // Holds no entry for 16, B3 or B0, whose values have checks of their own; at() would throw on
    // them. The ids of the amount group and its tail are here for their value rules only:
    // CheckAuthorization refuses them as request fields.
    static const std::map<std::string, FieldRule> rules = {
        {"08", {"08 account as keyed", 12, 19, kDigitChars, ""}},
        {"09", {"09 expiry as keyed", 4, 4, kDigitChars, ""}},
        {"10", {"10 track 2", 20, 40, kDigitChars + "=", ""}},
        {"11", {"11 track 1", 20, 79, kPrintable, ""}},
        {"12", {"12 setup item 36-39", 0, 4, kPrintable, ""}},
        {"14", {"14 amount", 8, 8, kDigitChars + "-", ""}},
        {"17", {"17 date MMDDYY", 6, 6, kDigitChars, ""}},
        {"18", {"18 time HHMMSS", 6, 6, kDigitChars, ""}},
        {"19", Fixed("19 link mode 3", "XX")},
        {"20", {"20 check number", 1, 40, kPrintable, ""}},
        {"21", {"21 CKN", 1, 40, kPrintable, ""}},
        {"22", {"22 STE", 1, 40, kPrintable, ""}},
        {"23", {"23 further field", 1, 40, kPrintable, ""}},
        {"24", {"24 DLN", 1, 40, kPrintable, ""}},
        {"26", {"26 ABA", 1, 40, kPrintable, ""}},
        {"27", {"27 setup item piece", 0, 10, kPrintable, ""}},
        {"31", {"31 check field with A", 1, 40, kPrintable, ""}},
        {"34", {"34 address verification", 1, 40, kPrintable, ""}},
        {"35", {"35 address verification", 35, 35, kPrintable, ""}},
        {"41", {"41 approval code", 1, 40, kPrintable, ""}},
    };
    return rules;
}

void CheckEntryCode(const std::string& v, const std::string& name, DeviationLog& log) {
    if (v != "1042" && v != "1009" && v != "1849" && v != "2042")
        log.Add({name, "16 entry code", "1042, 1009, 1849 or 2042", v});
}

// Takes two shapes: 2, 9 or 0 followed by exactly four blanks, or 1 followed by at least four
// letters, digits or blanks. "2    " and "1123 " pass; "1123" is too short and "2123 " has a value
// where blanks are due.
void CheckB3(const std::string& v, const std::string& name, DeviationLog& log) {
    const bool word = v.size() == 5 && (v[0] == '2' || v[0] == '9' || v[0] == '0') &&
                      v.substr(1) == "    ";
    const bool value = v.size() >= 5 && v[0] == '1' &&
                       v.find_first_not_of(kAlnumBlankChars, 1) == std::string::npos;
    if (!word && !value) log.Add({name, "B3 verification", "indicator and value", v});
}

// Besides "4000", takes an all-digit value of at least four characters that starts with 5 and ends
// in "00", such as "5100".
void CheckB0(const std::string& v, const std::string& name, DeviationLog& log) {
    const bool recurring = v == "4000";
    const bool numbered = v.size() >= 4 && v[0] == '5' && v.substr(v.size() - 2) == "00" &&
                          v.find_first_not_of(kDigitChars) == std::string::npos;
    if (!recurring && !numbered) log.Add({name, "B0 indicator", "4000 or 5n00", v});
}

// Compares the whole id lists as text, so a missing, extra, repeated or misplaced field shows up
// as one deviation that prints both lists. The values are left to the caller.
void CheckOrder(const Proc74Record& r, const std::vector<std::string>& want,
                const std::string& what, const std::string& name, DeviationLog& log) {
    std::string got;
    for (const auto& f : r.fields) got += f.first + " ";
    std::string wanted;
    for (const auto& w : want) wanted += w + " ";
    if (got != wanted) log.Add({name, what, wanted, got});
}

// The authorization: 01, 02, the request fields in their order, the amount
// group 12 14 16 17 18 and its tail (19 alone, or 27 34 35 B3 B0 as they
// apply); one card field; nothing twice but the 31 "100" piece.
void CheckAuthorization(const Proc74Message& m, const std::string& name, DeviationLog& log) {
    if (m.records.size() != 1) {
        log.Add({name, "records", "1", std::to_string(m.records.size())});
        return;
    }
    const Proc74Record& r = m.records[0];
    // The size is tested first, which makes the reads of fields 0 and 1 here and below valid.
    // Without this lead the rest of the record is not judged.
    if (r.fields.size() < 2 || r.fields[0].first != "01" || r.fields[1].first != "02") {
        log.Add({name, "lead", "01 then 02", r.fields.empty() ? "" : r.fields[0].first});
        return;
    }
    CheckField(Fixed("02 processing code", "00"), r.fields[1].second, name, log);
    const std::vector<std::string> group = {"12", "14", "16", "17", "18"};
    size_t at = 2;
    int cards = 0;
    std::vector<std::string> seen;
    bool groupSeen = false;
    while (at < r.fields.size()) {
        // References into the record, not copies: id still names this field after at has moved on,
        // which the test for "31" further down relies on.
        const std::string& id = r.fields[at].first;
        const std::string& v = r.fields[at].second;
        if (id == "12") {
            if (groupSeen) log.Add({name, "amount group", "once", "twice"});
            groupSeen = true;
            // The inner loop moves at along with k, so the five fields must stand side by side in
            // this order. The first one out of place ends the whole check, as the position of
            // whatever follows is then unknown; the checks for missing group and card count are
            // skipped too.
            for (size_t k = 0; k < group.size(); ++k, ++at) {
                if (at >= r.fields.size() || r.fields[at].first != group[k]) {
                    log.Add({name, "amount group", group[k],
                             at < r.fields.size() ? r.fields[at].first : "end"});
                    return;
                }
                const std::string& gv = r.fields[at].second;
                // 16 must branch off here, as AuthRules has no entry for it.
                if (group[k] == "16")
                    CheckEntryCode(gv, name, log);
                else
                    CheckField(AuthRules().at(group[k]), gv, name, log);
            }
            // The group's tail in its own order.
            const std::vector<std::string> tail = {"27", "34", "35", "B3", "B0"};
            // After 19 the outer loop takes over, so a tail field behind it, such as 27 or 34, is
            // reported as no request field.
            if (at < r.fields.size() && r.fields[at].first == "19") {
                CheckField(AuthRules().at("19"), r.fields[at].second, name, log);
                ++at;
                continue;
            }
            size_t t = 0;
            while (at < r.fields.size()) {
                const std::string& tid = r.fields[at].first;
                // The search starts behind the last tail id found, so ids may be left out but not
                // repeated or swapped. With 27, 35, B0 the start t goes 0, 1, 3, 5; a 34 after 35
                // is not found from 3 on, leaves this loop and is refused by the outer one.
                const auto pos = std::find(tail.begin() + static_cast<long>(t), tail.end(), tid);
                if (pos == tail.end()) break;
                t = static_cast<size_t>(pos - tail.begin()) + 1;
                if (tid == "B3")
                    CheckB3(r.fields[at].second, name, log);
                else if (tid == "B0")
                    CheckB0(r.fields[at].second, name, log);
                else
                    CheckField(AuthRules().at(tid), r.fields[at].second, name, log);
                ++at;
            }
            continue;
        }
        const auto rule = AuthRules().find(id);
        // Group and tail ids are legal only where the branch above consumes them. Met here they
        // stand outside their group; the field is reported and skipped so that the later ones are
        // still checked.
        if (rule == AuthRules().end() || id == "14" || id == "16" || id == "17" || id == "18" ||
            id == "19" || id == "27" || id == "34" || id == "35") {
            log.Add({name, "field id", "a request field id", id});
            ++at;
            continue;
        }
        // A repeated field is logged but still recorded, counted and checked, so a second 08 also
        // raises the card count to 2.
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            log.Add({name, "field " + id, "once", "twice"});
        seen.push_back(id);
        if (id == "08" || id == "10" || id == "11") ++cards;
        CheckField(rule->second, v, name, log);
        ++at;
        // A check number with a letter carries the fixed piece "31" "100".
        if (id == "31") {
            // Consumes the fixed piece at once, so the second 31 never reaches the test for
            // repeated fields. If it is absent, at stays put and the next field is read as an
            // ordinary one.
            if (at < r.fields.size() && r.fields[at] == std::make_pair(std::string("31"), std::string("100")))
                ++at;
            else
                log.Add({name, "31 fixed piece", "31100", at < r.fields.size() ? r.fields[at].first : "end"});
        }
    }
    if (!groupSeen) log.Add({name, "amount group", "12 14 16 17 18", "missing"});
    // No card field is as wrong as two: exactly one of the keyed account and the two tracks must
    // be there.
    if (cards != 1) log.Add({name, "card field", "one of 08, 10, 11", std::to_string(cards)});
    const bool keyed = std::find(seen.begin(), seen.end(), "08") != seen.end();
    if (!keyed && std::find(seen.begin(), seen.end(), "09") != seen.end())
        log.Add({name, "09 expiry", "only with a keyed account", "with a track"});
}

// One upload record: (01 0320 on the first) 02, then 08 09 14 15 16 17 18
// and, as they apply, 41 A5 A6 B0.
void CheckUpload(const Proc74Record& r, bool first, const std::string& name, DeviationLog& log) {
    // The optional ids enter the wanted list only when the record has them, so their absence is no
    // deviation but a wrong place is. A first record with 41 and B0 must read 01 02 08 09 14 15 16
    // 17 18 41 B0.
    std::vector<std::string> want;
    if (first) want.push_back("01");
    for (const char* id : {"02", "08", "09", "14", "15", "16", "17", "18"}) want.push_back(id);
    for (const char* id : {"41", "A5", "A6", "B0"})
        if (r.Has(id)) want.push_back(id);
    CheckOrder(r, want, "upload field order", name, log);
    // Value gives an empty text for a missing field, so a record without 02 is reported here as
    // well as for its order.
    const std::string pc = r.Value("02");
    if (pc != "00" && pc != "20" && pc != "70")
        log.Add({name, "02 processing code", "00, 20 or 70", pc});
    CheckField({"08 account", 12, 19, kDigitChars, ""}, r.Value("08"), name, log);
    CheckField({"09 expiry YYMM", 4, 4, kDigitChars, ""}, r.Value("09"), name, log);
    CheckField({"14 amount as stored", 1, 12, kAmountChars + "-", ""}, r.Value("14"), name, log);
    CheckField({"15 sequence", 4, 4, kDigitChars, ""}, r.Value("15"), name, log);
    CheckField({"16 entry code", 4, 4, kAlnumChars, ""}, r.Value("16"), name, log);
    CheckField({"17 date", 6, 6, kDigitChars, ""}, r.Value("17"), name, log);
    CheckField({"18 time", 6, 6, kDigitChars, ""}, r.Value("18"), name, log);
    // Has is asked first because Value cannot tell a missing field from an empty one, and the
    // optional fields may be missing.
    if (r.Has("41")) CheckField({"41 approval code", 0, 12, kPrintable, ""}, r.Value("41"), name, log);
    if (r.Has("A6")) CheckField({"A6 tax", 8, 8, kDigitChars + "-", ""}, r.Value("A6"), name, log);
    if (r.Has("B0")) CheckB0(r.Value("B0"), name, log);
}

// Header (02 "70") and close (02 "72"): 01 02 17 18 90, the header with 95.
void CheckTotals(const Proc74Record& r, bool header, const std::string& name, DeviationLog& log) {
    std::vector<std::string> want = {"01", "02", "17", "18", "90"};
    if (header) want.push_back("95");
    CheckOrder(r, want, header ? "header field order" : "close field order", name, log);
    CheckField({"17 date", 6, 6, kDigitChars, ""}, r.Value("17"), name, log);
    CheckField({"18 time", 6, 6, kDigitChars, ""}, r.Value("18"), name, log);
    const std::string t = r.Value("90");
    // The widths are the sums of the pieces cut below: 4 + 10 + 4 + 10 = 28 for a close, and 5 + 3
    // more = 36 for a header.
    const size_t width = header ? 36 : 28;
    // Must come before the cuts: substr throws when its start lies beyond the end of the text.
    if (t.size() != width) {
        log.Add({name, "90 totals", std::to_string(width) + " characters", t});
        return;
    }
    // The first count and the net amount may carry a minus sign; the second pair takes digits
    // only.
    const std::string signedDigits = kDigitChars + "-";
    CheckField({"90 count", 4, 4, signedDigits, ""}, t.substr(0, 4), name, log);
    CheckField({"90 net amount", 10, 10, signedDigits, ""}, t.substr(4, 10), name, log);
    CheckField({"90 second count", 4, 4, kDigitChars, ""}, t.substr(14, 4), name, log);
    CheckField({"90 second amount", 10, 10, kDigitChars, ""}, t.substr(18, 10), name, log);
    if (header) {
        CheckField({"90 merchant piece", 5, 5, kPrintable, ""}, t.substr(28, 5), name, log);
        CheckField(Fixed("90 filler", "000"), t.substr(33, 3), name, log);
        CheckField({"95 product and date", 1, 13, kPrintable, ""}, r.Value("95"), name, log);
    }
}

// Raises the third character by one: "0100" gives "0110", "0320" gives "0330", "0500" gives
// "0510". A type that is not four characters long, as in a message without records, is answered as
// "0110".
std::string AnswerType(const std::string& type) {
    if (type.size() != 4) return "0110";
    std::string t = type;
    t[2] = static_cast<char>(t[2] + 1);
    return t;
}

}  // namespace

std::string Proc74Record::Value(const std::string& id) const {
    for (const auto& f : fields)
        if (f.first == id) return f.second;
    return std::string();
}

// Tells an absent field from one whose value is empty, which Value returns alike.
bool Proc74Record::Has(const std::string& id) const {
    return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f.first == id; });
}

// The handler looks at road_ on each call and uses tcp_ and later_ through this. Start is
// therefore left to the body, when all members are built, later_ included, which is declared after
// tcp_.
Proc74Host::Proc74Host(Road road)
    : road_(road),
      reader_(kMaxFrame),
      tcp_(std::make_unique<TcpHost>([this](const std::string& in) {
          return road_ == Road::CardServer ? FeedCardServer(in) : Feed(in);
      })) {
    tcp_->Start();
}

// Stops the line while the members its handler uses still exist. later_ is then destroyed before
// tcp_, in reverse order of declaration, so its tasks do not outlive the TcpHost they point to.
Proc74Host::~Proc74Host() { tcp_->Stop(); }

// Adds to the end of the script; actions not yet used stay ahead of the new ones.
void Proc74Host::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

void Proc74Host::Fallback(const std::string& action) {
    std::lock_guard<std::mutex> g(mu_);
    fallback_ = action;
}

// Returns a copy made under the lock, so a test can go through it while the handler adds further
// messages.
std::vector<Proc74Message> Proc74Host::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

int Proc74Host::EmptyAnswers() {
    std::lock_guard<std::mutex> g(mu_);
    return emptySent_;
}

// Never refuses a text. Piece 0 is the header, piece 1 the head, each later one a field: "010100"
// becomes id "01" with value "0100". Fewer than two pieces leave head and records empty, which
// Check then reports.
Proc74Message Proc74Host::Parse(const std::string& text) {
    Proc74Message m;
    m.raw = text;
    const std::vector<std::string> pieces = SplitFs(text);
    m.header = pieces[0];
    if (pieces.size() < 2) return m;
    m.head = pieces[1];
    for (size_t i = 2; i < pieces.size(); ++i) {
        std::string p = pieces[i];
        // The first field opens a record even without US; after that only a leading US opens the
        // next one. The US is removed, so a chained piece of US and "0200" is stored as id "02",
        // value "00".
        if (m.records.empty() || (!p.empty() && p[0] == kUs)) {
            m.records.emplace_back();
            if (!p.empty() && p[0] == kUs) p.erase(0, 1);
        }
        // A piece shorter than two characters is kept as a short id with an empty value, so Check
        // can report it instead of losing it.
        m.records.back().fields.emplace_back(p.substr(0, kIdWidth),
                                             p.size() > kIdWidth ? p.substr(kIdWidth) : "");
    }
    return m;
}

int Proc74Host::Check(const Proc74Message& m, const std::string& name, DeviationLog& log) {
    // The log gathers the deviations of many messages; the difference from this count is what the
    // present message added.
    const int before = log.Count();
    // The length is tested first, so the fixed positions can be read. "0033302000" passes here
    // and, with p6 = 0 and p7 = 2, fits an authorization.
    if (m.head.size() != kHeadWidth || m.head.compare(0, 5, "00333") != 0 || m.head[7] != '0' ||
        m.head[9] != '0' || (m.head[8] != '0' && m.head[8] != '2')) {
        log.Add({name, "record head", "00333, p6, p7, 0, p9, 0", m.head});
        return log.Count() - before;
    }
    const std::string type = m.Type();
    const char p6 = m.head[5];
    const char p7 = m.head[6];
    if (type == "0100") {
        if ((p6 != '0' && p6 != '1') || p7 != '2')
            log.Add({name, "head positions 6 and 7", "0 or 1, then 2", m.head.substr(5, 2)});
        CheckAuthorization(m, name, log);
    } else if (type == "0320") {
        if (p6 != '2' || p7 != '1')
            log.Add({name, "head positions 6 and 7", "21", m.head.substr(5, 2)});
        for (size_t i = 0; i < m.records.size(); ++i) CheckUpload(m.records[i], i == 0, name, log);
    } else if (type == "0500") {
        if (p6 != '2') log.Add({name, "head position 6", "2", m.head.substr(5, 1)});
        if (m.records.size() != 1) log.Add({name, "records", "1", std::to_string(m.records.size())});
        // records[0] exists here, because the type "0500" was itself read from it.
        const std::string pc = m.records[0].Value("02");
        if (pc == "70")
            CheckTotals(m.records[0], true, name, log);
        else if (pc == "72")
            CheckTotals(m.records[0], false, name, log);
        else
            log.Add({name, "02 processing code", "70 or 72", pc});
    } else {
        log.Add({name, "01 message type", "0100, 0320 or 0500", type});
    }
    return log.Count() - before;
}

// Echoes the message's head. For "approve:123456" to an "0100" the fields behind it are 01 "0110",
// 41 "123456", 42 "0AA" and 47 "1". An action it does not know gives an empty text.
std::string Proc74Host::Answer(const std::string& action, const Proc74Message& m) {
    const std::string verb = ActionVerb(action);
    const std::string arg = ActionArgument(action);
    const std::string fs(1, kFs);
    std::string type = AnswerType(m.Type());
    std::string code = arg;
    std::string response = "0AA";
    if (verb == "code") {
        code = "000000";
        response = arg;
    } else if (verb == "refuse") {
        // A refusal's code with the host's text where an approval carries
        // its code.
        const size_t colon = arg.find(':');
        // Only the first colon divides, so the text may hold colons itself. Without one, substr
        // takes the whole argument as the code and field 41 stays empty.
        response = arg.substr(0, colon);
        code = colon == std::string::npos ? std::string() : arg.substr(colon + 1);
    } else if (verb == "other") {
        // The answer to an upload, where a sale's answer was due.
        type = m.Type() == "0320" ? "0110" : "0330";
    } else if (verb != "approve") {
        return std::string();
    }
    return m.head + fs + "01" + type + fs + "41" + code + fs + "42" + response + fs + "471";
}

// The caller must hold mu_ already, as FeedCardServer does; locking it again here would be a
// second lock of a std::mutex by the same thread.
std::string Proc74Host::NextAction() {
    std::string action = TakeAction(script_, fallback_);
    return action;
}

std::string Proc74Host::CardServerLine(const std::string& action, const Proc74Message& m) {
    if (ActionVerb(action) == "silent") return std::string();
    if (ActionVerb(action) == "error") return "ERROR: " + ActionArgument(action) + "\r\n";
    return "HOST: " + Answer(action, m) + "\r\n";
}

std::string Proc74Host::FeedCardServer(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        const FrameReader::Event e = reader_.Feed(c);
        if (e == FrameReader::Event::Outside) {
            // EOT: the client waits for the settlement's answer.
            if (c == kEot && closePending_) {
                // Cleared before the answer goes out, so one close is answered once and a second
                // EOT is logged as a deviation.
                closePending_ = false;
                out += CardServerLine(closeAction_, close_);
            } else if (c == kEot) {
                deviations_.Add({"EOT", "settlement end", "after the closing message", "without one"});
            }
            continue;
        }
        if (e != FrameReader::Event::Frame) continue;
        Proc74Message m = Parse(reader_.Text());
        m.checkOk = reader_.CheckOk();
        // Stored before the check character is judged, so tests see damaged messages too and the
        // numbers in the log count them, starting from 1.
        messages_.push_back(m);
        const std::string name = "message " + std::to_string(messages_.size());
        if (!m.checkOk) {
            deviations_.Add({name, "check character", "the exclusive-or of the text and ETX", "another"});
            continue;
        }
        // Taken before the EOT test below, so a message sent while a close still waits is logged
        // for it but keeps its scripted answer.
        const bool deviates = Check(m, name, deviations_) > 0;
        if (closePending_)
            deviations_.Add({name, "EOT", "after the closing message", "another message"});
        const std::string type = m.Type();
        const std::string pc = m.records.empty() ? std::string() : m.records[0].Value("02");
        if (type == "0500" && pc == "72") {
            // The action is chosen now but its answer waits for EOT. A message that deviates
            // leaves the script untouched on this road, so the next one gets the action it would
            // have had.
            closePending_ = true;
            close_ = m;
            closeAction_ = deviates ? "code:9LY" : NextAction();
        } else if (type == "0100") {
            const std::string action = deviates ? "code:9LY" : NextAction();
            out += CardServerLine(action, m);
            // The card server ends the connection behind an error.
            if (ActionVerb(action) == "error") {
                TcpHost* line = tcp_.get();
                // Handed to later_ rather than called here, because the error line is still in out
                // and leaves only when this function returns.
                later_.Run(std::chrono::milliseconds(0), [line] { line->Hangup(); });
            }
        }
        // The header and the uploads of a settlement draw no answer: the
        // card server takes them for the batch it uploads itself.
    }
    return out;
}

std::string Proc74Host::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    std::string frames;
    // The terminal refuses an empty answer with NAK; the host sends it
    // again while its action has repeats left. No message of the module
    // carries a NAK byte, so one on the line is the terminal's.
    for (char c : bytes) {
        // Only a NAK that an "empty" action still waits for is taken out; others go on with the
        // frame bytes. "empty:3" sends one empty answer with ACK and leaves 2, so two NAKs draw
        // one bare empty frame each.
        if (c == kNak && emptyLeft_ > 0) {
            // Bytes that came before the NAK are worked off first, so the answers keep the order
            // of the input. A frame cut at this point is not lost, as reader_ is a member and
            // lives on between calls.
            out += FeedFramesOf(frames);
            frames.clear();
            --emptyLeft_;
            ++emptySent_;
            out += Frame(std::string());
            continue;
        }
        frames += c;
    }
    return out + FeedFramesOf(frames);
}

// Runs under the lock taken by Feed and must not take it again.
std::string Proc74Host::FeedFramesOf(const std::string& bytes) {
    if (bytes.empty()) return std::string();
    return FeedFrames(reader_, bytes, bad_, [this](const std::string& text, bool checkOk) {
        Proc74Message m = Parse(text);
        m.checkOk = checkOk;
        messages_.push_back(m);
        if (!checkOk) return std::string();
        // The action is taken before the layout check, so on this road a message that deviates
        // uses up its script entry although "code:9LY" replaces it. A damaged frame returned above
        // uses up none.
        std::string action = TakeAction(script_, fallback_);
        if (Check(m, "message " + std::to_string(messages_.size()), deviations_) > 0)
            action = "code:9LY";
        if (ActionVerb(action) == "empty") {
            // The first empty answer goes out right here, hence the minus one. An argument that is
            // missing or no number counts as 0 and is held at 0 repeats, which still sends that
            // one answer.
            emptyLeft_ = std::max(0, std::atoi(ActionArgument(action).c_str()) - 1);
            ++emptySent_;
            return std::string(1, kAck) + Frame(std::string());
        }
        if (IsExtraAction(action)) return ExtraAnswer(action);
        if (ActionVerb(action) == "late")
            return AnswerLate(*tcp_, later_, lateBy, Answer("approve:" + ActionArgument(action), m));
        if (ActionVerb(action) == "drop")
            return AnswerDropped(*tcp_, later_, Answer("approve:000000", m));
        return std::string(1, kAck) + Frame(Answer(action, m));
    });
}

}  // namespace peers
