/*
 * Holds the parts that scripted test hosts share for judging what they receive and for answering
 * badly on purpose. Received bytes go through a frame loop to a callback that supplies the reply.
 * A record's text can be cut at its separator and matched piece by piece against a layout, each
 * broken rule landing in a mutex-guarded log. A script queue yields action strings, which turn
 * into ready-framed bytes, delayed sends or a hang-up. The delayed ones run on threads owned by a
 * Later object, which must be destroyed before the host they send through.
 */
#include "peers/hosts/host_check.h"

#include "peers/peer_time.h"

#include "peers/block_host.h"
#include "peers/tcp_host.h"

namespace peers {

void DeviationLog::Add(Deviation d) {
    std::lock_guard<std::mutex> g(mu_);
    all_.push_back(std::move(d));
}

int DeviationLog::Count() const {
    std::lock_guard<std::mutex> g(mu_);
    return static_cast<int>(all_.size());
}

std::vector<Deviation> DeviationLog::All() const {
    std::lock_guard<std::mutex> g(mu_);
    return all_;
}

std::string DeviationLog::Shown() const {
    std::string out;
    // All() hands back a copy, so the lock is not held while the text is built. Expected goes out
    // without added quotes because it may be a description; an exact value brings its own from
    // CheckField.
    for (const Deviation& d : All())
        out += d.message + " " + d.field + ": expected " + ShowControls(d.expected) + ", got \"" +
               ShowControls(d.got) + "\"\n";
    return out;
}

FieldRule Fixed(const std::string& name, const std::string& value) {
    // An empty value gives widths 0 and 0 and no fixed text, so CheckField then judges it by
    // width, just as for Empty.
    return FieldRule{name, value.size(), value.size(), std::string(), value};
}

FieldRule Empty(const std::string& name) { return FieldRule{name, 0, 0, std::string(), ""}; }

std::vector<std::string> CutAt(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        // A separator at the very end leaves from equal to the size, which substr accepts and
        // turns into a last empty piece: "a,b," cut at ',' gives "a", "b" and "". An empty text
        // gives one empty piece, not none.
        out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

// Tests run from fixed value to width to characters and stop at the first break, so one field adds
// at most one deviation.
bool CheckField(const FieldRule& rule, const std::string& got, const std::string& message,
                DeviationLog& log) {
    if (!rule.fixed.empty()) {
        if (got == rule.fixed) return true;
        log.Add({message, rule.name, "\"" + rule.fixed + "\"", got});
        return false;
    }
    if (got.size() < rule.minWidth || got.size() > rule.maxWidth) {
        log.Add({message, rule.name,
                 std::to_string(rule.minWidth) + "-" + std::to_string(rule.maxWidth) +
                     " characters",
                 got});
        return false;
    }
    for (const char c : got) {
        // Plain char may be signed; without the cast a byte such as 0x80 could compare as
        // negative.
        const auto u = static_cast<unsigned char>(c);
        const bool ok = rule.chars.empty() ? (u >= 0x20 && u < 0x7f)
                                           : rule.chars.find(c) != std::string::npos;
        if (!ok) {
            log.Add({message, rule.name,
                     "characters of \"" + ShowControls(rule.chars.empty() ? "printable" : rule.chars) +
                         "\"",
                     got});
            return false;
        }
    }
    return true;
}

int CheckLayout(const Layout& layout, const std::string& text, const std::string& message,
                DeviationLog& log) {
    const int before = log.Count();
    const std::vector<std::string> pieces = CutAt(text, layout.separator);
    if (pieces.size() != layout.fields.size()) {
        log.Add({message, layout.kind + " field count", std::to_string(layout.fields.size()),
                 std::to_string(pieces.size()) + " in " + ShowControls(text)});
    }
    // A wrong count does not end the check: the pieces that have a rule are still compared by
    // position, so one missing field can also show up as deviations in those after it.
    for (size_t i = 0; i < pieces.size() && i < layout.fields.size(); ++i)
        CheckField(layout.fields[i], pieces[i], message, log);
    return log.Count() - before;
}

std::string ShowControls(const std::string& text) {
    static const char* const kNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                           "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                           "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                           "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    std::string out;
    for (const char c : text) {
        // The unsigned value also serves as the table index: 0x1c is 28 and shows as <FS>, while
        // 0x7f has no entry and shows as <127>.
        const auto u = static_cast<unsigned char>(c);
        if (u < 32)
            out += std::string("<") + kNames[u] + ">";
        else if (u >= 0x7f)
            out += "<" + std::to_string(u) + ">";
        else
            out += c;
    }
    return out;
}

bool IsExtraAction(const std::string& action) {
    return action == "ack" || action == "silent" || action.rfind("garbage", 0) == 0;
}

// Both "silent" and an action that is no extra one give an empty string, so a caller needs
// IsExtraAction to tell them apart.
std::string ExtraAnswer(const std::string& action) {
    if (action == "ack") return std::string(1, kAck);
    if (action == "garbage:empty") return std::string(1, kAck) + Frame(std::string());
    if (action == "garbage:byte") return std::string(1, kAck) + Frame("Z");
    if (action == "garbage") return std::string(1, kAck) + Frame(std::string("\x01\x11\x7f", 3));
    return std::string();
}

std::string FeedFrames(FrameReader& reader, const std::string& bytes, int& badFrames,
                       const std::function<std::string(const std::string&, bool)>& take) {
    std::string out;
    for (const char c : bytes) {
        const FrameReader::Event e = reader.Feed(c);
        if (e == FrameReader::Event::Dropped) ++badFrames;
        if (e != FrameReader::Event::Frame) continue;
        if (!reader.CheckOk()) {
            ++badFrames;
            out.push_back(kNak);
        }
        // take also runs for a frame with a bad check, so the host can record it, but its answer
        // is then discarded and only the NAK goes out.
        const std::string answer = take(reader.Text(), reader.CheckOk());
        if (reader.CheckOk()) out += answer;
    }
    return out;
}

std::string TakeAction(std::deque<std::string>& script, const std::string& spent) {
    if (script.empty()) return spent;
    std::string action = script.front();
    script.pop_front();
    return action;
}

// Without a colon find gives npos and the whole action is the verb. Only the first colon splits,
// so "reply:a:b" has the argument "a:b".
std::string ActionVerb(const std::string& action) { return action.substr(0, action.find(':')); }

std::string ActionArgument(const std::string& action) {
    const size_t colon = action.find(':');
    return colon == std::string::npos ? std::string() : action.substr(colon + 1);
}

std::string AnswerLate(TcpHost& tcp, Later& later, std::chrono::milliseconds after,
                       const std::string& text) {
    const std::string bytes = std::string(1, kAck) + Frame(text);
    TcpHost* line = &tcp;
    // The bytes are captured by value because text may be gone when the work runs; the host is
    // captured by pointer and must still exist then.
    later.Run(after, [line, bytes] { line->Send(bytes); });
    return std::string();
}

std::string AnswerDropped(TcpHost& tcp, Later& later, const std::string& text) {
    const std::string frame = Frame(text);
    TcpHost* line = &tcp;
    later.Run(std::chrono::milliseconds(0), [line] { line->Hangup(); });
    // The half rounds down: a frame of 9 bytes sends 4 of them after the ACK.
    return std::string(1, kAck) + frame.substr(0, frame.size() / 2);
}

Later::~Later() {
    // Set before the joins, so that waiting threads leave their loop instead of sitting out their
    // delay.
    stop_ = true;
    std::vector<std::thread> all;
    {
        std::lock_guard<std::mutex> g(mu_);
        all.swap(threads_);
    }
    for (std::thread& t : all)
        if (t.joinable()) t.join();
}

void Later::Run(std::chrono::milliseconds after, std::function<void()> work) {
    std::lock_guard<std::mutex> g(mu_);
    // The delay passes on the peers' time (peer_time.h); work still waiting
    // when the peer goes is dropped.
    const int64_t from = PeerNowMs();
    threads_.emplace_back([this, from, after, work = std::move(work)] {
        while (PeerNowMs() - from < after.count()) {
            // Looked at only while waiting: work whose delay has passed, or was 0, still runs and
            // the destructor waits for it.
            if (stop_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        work();
    });
}

}  // namespace peers
