/*
 * Answers framed card messages from a script while checking each one against fixed field layouts.
 * Bytes from the TcpHost callback enter Feed, which cuts them into frames, has ReadFsHostRMessage
 * split the text, picks an action, lets Check overrule it, and returns the reply that AnswerFor
 * builds. Messages, counters, script and the awaited record are shared with the calling test, so
 * Feed and the accessors that touch them hold mu_. Replies that must come after Feed has returned
 * go through later_ and are sent on the TcpHost directly.
 */
#include "peers/hosts/fs_host_proc72.h"

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"
#include "peers/tcp_host.h"

namespace peers {

namespace {

constexpr char kFs = '\x1c';
constexpr size_t kMaxFrame = 4096;

// Keeps empty pieces, since a field's place in the record is its meaning: n separators give n + 1
// pieces, and an empty text gives one empty piece.
std::vector<std::string> SplitAt(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t next = text.find(sep, at);
        out.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) return out;
        at = next + 1;
    }
}

// The host's reference of a message: the record number the terminal sent
// (the field after the reference text), or zeros.
std::string Reference(const FsHostProc72Message& m) {
    // The first field of exactly five digits wins, and its middle three are the number: "10070"
    // gives "007". A batch place that starts with a letter, such as "A0070", does not match.
    for (const std::string& f : m.fields)
        if (f.size() == 5 && f.find_first_not_of("0123456789") == std::string::npos)
            return f.substr(1, 3);
    return "000";
}

const std::string kUsChars = kDigitChars + "\x1f ";

// For places whose content is left open: an empty one passes as well, and only the length is
// bounded.
FieldRule Any(const std::string& name, size_t most = 40) { return {name, 0, most, "", ""}; }

// The authorization of a sale: the transaction text the exchange opens
// with, account (its verification sub-fields behind US), expiry as month
// and year, amount, reference, batch letter with record number and "0",
// then the type "6" and the industry part of every other class.
Layout SaleLayout() {
    // The order of the list is the order on the line. Other code counts on places 0, 5 and 6
    // (opening text, batch with record number, type), so a field added before them must be matched
    // in Check and Feed.
    Layout l{"authorization", kFs, {}};
    l.fields = {Any("transaction text", 10),
                {"account", 12, 30, kUsChars, ""},
                {"expiry MMYY", 4, 4, kDigitChars, ""},
                {"amount", 4, 12, kAmountChars, ""},
                {"reference", 0, 8, kAlnumChars, ""},
                {"batch, record number and 0", 5, 5, kAlnumChars, ""},
                {"type", 1, 2, "6I", ""},
                Any("tag CMP"),
                Any("tag CMo"),
                Any("tag CMR"),
                {"entry code", 0, 2, kDigitChars, ""},
                {"postal code", 0, 9, kAlnumBlankChars, ""},
                {"street number", 0, 5, kDigitChars, ""},
                Any("tag CMX"),
                Any("tag CM1"),
                Any("tag CM2"),
                {"note without blanks", 0, 25, "", ""}};
    // Separators that follow each other directly read as empty fields, so each run is spelled out
    // as that many Empty rules. Here 17 fields, 6 empties, the summary and 4 empties make 28
    // places.
    for (int i = 1; i <= 6; ++i) l.fields.push_back(Empty("separator run " + std::to_string(i)));
    l.fields.push_back(Any("CMW summary"));
    for (int i = 1; i <= 4; ++i) l.fields.push_back(Empty("closing run " + std::to_string(i)));
    return l;
}

// The lodging authorization: type "4", postal code with its marker, the
// "H" mark, the summary total, the stay's end and the previous total.
Layout LodgingLayout() {
    Layout l{"lodging authorization", kFs, {}};
    l.fields = {Any("transaction text", 10),
                {"account", 12, 30, kUsChars, ""},
                {"expiry MMYY", 4, 4, kDigitChars, ""},
                {"amount", 4, 12, kAmountChars, ""},
                {"reference", 0, 8, kAlnumChars, ""},
                {"batch, record number and 0", 5, 5, kAlnumChars, ""},
                Fixed("type", "4"),
                {"postal code and marker", 0, 10, kAlnumBlankChars, ""},
                Empty("empty"),
                Fixed("lodging mark", "H"),
                Any("summary total"),
                Any("summary CMe"),
                {"previous total", 0, 12, kAmountChars, ""},
                Empty("closing")};
    return l;
}

// A detail record of the settlement: kind and type, account and expiry,
// amount, reference, batch letter with record number and mark, the type
// "6" of a dated header and its ten tags, the PS2000 letter and text, the
// verification letter, the further amount and the closing run.
Layout DetailLayout() {
    // Batch and record number stand at place 5 here too, as in the close, which lets Feed find the
    // record number of any settlement record at one index.
    Layout l{"settlement detail", kFs, {}};
    l.fields = {{"kind and type", 2, 2, "0123456789N", ""},
                {"account", 12, 19, kDigitChars, ""},
                {"expiry", 0, 4, kDigitChars, ""},
                {"amount", 1, 12, kAmountChars, ""},
                {"reference", 0, 8, "", ""},
                {"batch, record number and mark", 5, 5, kAlnumChars, ""},
                Fixed("type", "6")};
    for (const char* tag : {"CMP", "CMo", "CMR", "CMp", "ZIP", "ADD", "CMX", "CM1", "CM2", "CMO"})
        l.fields.push_back(Any(std::string("tag ") + tag));
    l.fields.push_back({"PS2000 letter", 0, 1, "", ""});
    l.fields.push_back({"PS2000 text", 0, 15, "", ""});
    l.fields.push_back({"verification letter", 0, 1, "", ""});
    l.fields.push_back({"further amount", 0, 12, kAmountChars, ""});
    for (int i = 1; i <= 7; ++i) l.fields.push_back(Empty("closing run " + std::to_string(i)));
    return l;
}

// The close: "00", the batch total, the count of details, two empty
// places, batch letter with record number and "0", and "0".
Layout CloseLayout() {
    return {"close",
            kFs,
            {Fixed("close mark", "00"),
             {"batch total", 4, 12, kAmountChars, ""},
             {"detail count", 3, 3, kDigitChars, ""},
             Empty("empty"),
             Empty("empty"),
             {"batch, record number and 0", 5, 5, kAlnumChars, ""},
             Fixed("end", "0")}};
}

}  // namespace

// Returns only the deviations this call added, so one log can serve many messages; Feed refuses a
// message when the result is above zero.
int FsHostProc72::Check(const std::string& text, const std::string& name, DeviationLog& log) {
    const int before = log.Count();
    const FsHostProc72Message m = ReadFsHostRMessage(text);
    const bool settlement = m.header.rfind("*2", 0) == 0 || m.header.rfind("*3", 0) == 0;
    if (!settlement && m.header.rfind("*1", 0) != 0)
        log.Add({name, "header mark", "\"*1\", \"*2\" or \"*3\"", m.header});
    if (m.answerChar != '@') log.Add({name, "prefix", "\"@\"", std::string(1, m.answerChar)});
    // Skips the header, its FS and the one prefix character, the same cut that ReadFsHostRMessage
    // makes, so the layout's first rule meets fields[0]. A text that ends sooner is checked as an
    // empty record.
    const std::string record = text.size() > m.header.size() + 2 ? text.substr(m.header.size() + 2)
                                                                 : std::string();
    if (!settlement) {
        // Place 6 is the type in both authorization layouts; "4" selects lodging, and a missing or
        // different type is measured against the sale.
        const bool lodging = m.fields.size() > 6 && m.fields[6] == "4";
        CheckLayout(lodging ? LodgingLayout() : SaleLayout(), record, name, log);
    } else if (record.rfind("00", 0) == 0) {
        CheckLayout(CloseLayout(), record, name, log);
    } else {
        CheckLayout(DetailLayout(), record, name, log);
    }
    return log.Count() - before;
}

// For "*1AB", FS, "@T", FS, "5" the header is "*1AB", answerChar is "@" and the fields are "T" and
// "5". Without an FS the whole text is the header and the fields stay empty, so callers must test
// the size before indexing.
FsHostProc72Message ReadFsHostRMessage(const std::string& text) {
    FsHostProc72Message m;
    m.text = text;
    const size_t fs = text.find(kFs);
    m.header = text.substr(0, fs);
    if (fs != std::string::npos && fs + 1 < text.size()) {
        m.answerChar = text[fs + 1];
        m.fields = SplitAt(text.substr(fs + 2), kFs);
    }
    return m;
}

// Replies open with a three-character code and the message's reference. For record number 007,
// "approve:123456" gives "001007", FS, "APPROVAL 123456", FS, "M", FS, "ADDRESS MATCHED".
std::string FsHostProc72::AnswerFor(const std::string& action, const FsHostProc72Message& m) {
    const std::string fs(1, kFs);
    const size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    if (verb == "approve")
        return "001" + Reference(m) + fs + "APPROVAL " + (arg.empty() ? "000000" : arg) + fs + "M" +
               fs + "ADDRESS MATCHED";
    if (verb == "decline") return "051" + Reference(m) + fs + arg;
    if (verb == "close")
        return "001" + Reference(m) + fs + "CLOSE     10.00 " + fs + "000176991231123938000001";
    // Only the first colon ended the verb, so the argument may hold a second one: "resend:007:6"
    // gives "1RQ007SN6", and "resend:007" falls back to kind "2".
    if (verb == "resend") {
        // "1", two characters, the record number, two characters, the kind.
        const std::string number = arg.substr(0, arg.find(':'));
        const std::string kind =
            arg.find(':') == std::string::npos ? "2" : arg.substr(arg.find(':') + 1);
        return "1RQ" + number + "SN" + kind + fs + "SEND AGAIN";
    }
    return std::string();  // "silent"
}

FsHostProc72::FsHostProc72(std::vector<std::string> script, int port)
    : script_(script.begin(), script.end()),
      reader_(kMaxFrame),
      tcp_(std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); }, port)) {
    // Started last, once the script and the reader exist, because the callback into Feed uses
    // both.
    tcp_->Start();
}

// Stops the line before the members that Feed works on are destroyed.
FsHostProc72::~FsHostProc72() { tcp_->Stop(); }

int FsHostProc72::port() const { return tcp_->port(); }

std::vector<FsHostProc72Message> FsHostProc72::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

std::string FsHostProc72::Received() { return tcp_->Received(); }

// Counts frames the reader dropped as well as frames with a wrong check character.
int FsHostProc72::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

// From here on a close or a "6N" record is answered with a resend request, until a record of this
// kind and number arrives. An empty number ends the request.
void FsHostProc72::MissingRecord(const std::string& number, char kind) {
    std::lock_guard<std::mutex> g(mu_);
    missing_ = number;
    missingKind_ = kind;
}

// The reader keeps its state between calls, so a frame may arrive in several reads, and one read
// may hold several frames whose replies are joined in order.
std::string FsHostProc72::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        const FrameReader::Event e = reader_.Feed(c);
        if (e == FrameReader::Event::Dropped) ++bad_;
        if (e == FrameReader::Event::Frame) {
            // A frame with a bad check character gets a NAK only: it is not stored and uses up no
            // scripted action, so the repeat meets the action meant for it.
            if (!reader_.CheckOk()) {
                ++bad_;
                out.push_back(kNak);
                continue;
            }
            FsHostProc72Message m = ReadFsHostRMessage(reader_.Text());
            std::string action = "approve";
            const std::string body = m.fields.empty() ? std::string() : m.fields[0];
            if (!missing_.empty() && body.size() == 2 && body[0] == missingKind_) {
                // The record the host asked for: the record number is the
                // middle of the field after the reference.
                if (m.fields.size() > 5 && m.fields[5].size() >= 4 &&
                    m.fields[5].substr(1, 3) == missing_)
                    missing_.clear();
            }
            // Tested after the clearing above, so the record that satisfies the request is not
            // itself answered with a resend. With "007" and kind '2' awaited, "00" draws
            // "resend:007:2" and leaves the script untouched for later messages.
            if (!missing_.empty() && (body == "00" || body == "6N")) {
                action = "resend:" + missing_ + ":" + std::string(1, missingKind_);
            } else if (!script_.empty()) {
                action = script_.front();
                script_.pop_front();
            }
            const std::string name = "message " + std::to_string(messages_.size() + 1);
            // Comes after the script was popped, so a deviating message still uses up its action
            // and the later ones stay in step.
            if (Check(m.text, name, deviations_) > 0) action = "decline:LAYOUT";
            const size_t colon = action.find(':');
            const std::string verb = action.substr(0, colon);
            const std::string code =
                colon == std::string::npos ? std::string() : action.substr(colon + 1);
            if (IsExtraAction(action)) {
                out += ExtraAnswer(action);
            } else if (verb == "wrong") {
                // The answer to another message: its reference is not
                // this message's.
                FsHostProc72Message other = m;
                // Six empty fields and "90990" make Reference return "099" whatever this message
                // carried.
                other.fields.assign(6, std::string());
                other.fields.push_back("90990");
                m.answer = AnswerFor("approve:" + code, other);
                out.push_back(kAck);
                out += Frame(m.answer);
            } else if (verb == "late") {
                m.answer = AnswerFor("approve:" + code, m);
                // The ACK is held back together with the answer, so nothing goes out for this
                // message until lateBy_ has passed.
                const std::string bytes = std::string(1, kAck) + Frame(m.answer);
                // The delayed jobs hold a bare pointer, so later_ must be done with them before
                // tcp_ is destroyed.
                TcpHost* tcp = tcp_.get();
                later_.Run(lateBy_, [tcp, bytes] { tcp->Send(bytes); });
            } else if (verb == "drop") {
                m.answer = AnswerFor("approve:000000", m);
                const std::string frame = Frame(m.answer);
                out.push_back(kAck);
                out += frame.substr(0, frame.size() / 2);
                TcpHost* tcp = tcp_.get();
                // The hangup is handed to later_ because the half frame is still in out, which
                // leaves only when Feed returns.
                later_.Run(std::chrono::milliseconds(0), [tcp] { tcp->Hangup(); });
            } else {
                m.answer = AnswerFor(action, m);
                out.push_back(kAck);
                // An action AnswerFor does not know yields an empty answer, and the terminal then
                // gets the ACK alone.
                if (!m.answer.empty()) out += Frame(m.answer);
            }
            // Stored once the answer is filled in and still under the lock, so Messages shows a
            // message together with its answer; for the extra actions that answer stays empty.
            messages_.push_back(std::move(m));
        }
    }
    return out;
}

}  // namespace peers
