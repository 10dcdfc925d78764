/*
 * Plays a card host that takes framed messages over TCP and answers each from a script. Feed runs
 * the incoming bytes through the frame reader, has each good text cut into a message, picks an
 * action and lets AnswerFor turn it into reply text. An outstanding record request can override
 * the script. The script, the messages, the bad-frame count and that request are shared under one
 * mutex, so callers can read or change them while the line is served.
 */
#include "peers/hosts/fs_host_r.h"

#include "peers/block_host.h"
#include "peers/tcp_host.h"

namespace peers {

namespace {

constexpr char kFs = '\x1c';
constexpr size_t kMaxFrame = 4096;

// Empty parts are kept, so field positions stay fixed; an empty text gives one empty field.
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
std::string Reference(const FsHostRMessage& m) {
    // The field is found by its shape, not its place: the first one of exactly five digits wins,
    // and its middle three are taken, so "10427" gives "042".
    for (const std::string& f : m.fields)
        if (f.size() == 5 && f.find_first_not_of("0123456789") == std::string::npos)
            return f.substr(1, 3);
    return "000";
}

}  // namespace

FsHostRMessage ReadFsHostRMessage(const std::string& text) {
    FsHostRMessage m;
    m.text = text;
    const size_t fs = text.find(kFs);
    m.header = text.substr(0, fs);
    // With nothing behind the first FS, answerChar keeps its default and fields stays empty; the
    // check also keeps the substr below within the text.
    if (fs != std::string::npos && fs + 1 < text.size()) {
        m.answerChar = text[fs + 1];
        m.fields = SplitAt(text.substr(fs + 2), kFs);
    }
    return m;
}

std::string FsHostR::AnswerFor(const std::string& action, const FsHostRMessage& m) {
    const std::string fs(1, kFs);
    // Only the first colon splits, so the argument may hold colons itself: "resend:042:6" gives
    // "042:6", which becomes "1RQ042SN6", FS, "SEND AGAIN".
    const size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    if (verb == "approve")
        return "001" + Reference(m) + fs + "APPROVAL " + (arg.empty() ? "000000" : arg) + fs + "M" +
               fs + "ADDRESS MATCHED";
    if (verb == "decline") return "051" + Reference(m) + fs + arg;
    if (verb == "close")
        return "001" + Reference(m) + fs + "CLOSE     10.00 " + fs + "000176991231123938000001";
    if (verb == "resend") {
        // "1", two characters, the record number, two characters, the kind.
        const std::string number = arg.substr(0, arg.find(':'));
        const std::string kind =
            arg.find(':') == std::string::npos ? "2" : arg.substr(arg.find(':') + 1);
        return "1RQ" + number + "SN" + kind + fs + "SEND AGAIN";
    }
    return std::string();  // "silent"
}

FsHostR::FsHostR(std::vector<std::string> script, int port)
    : script_(script.begin(), script.end()),
      reader_(kMaxFrame),
      tcp_(std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); }, port)) {
    // Started last, because the callback enters Feed, which needs the script and the reader.
    tcp_->Start();
}

FsHostR::~FsHostR() { tcp_->Stop(); }

int FsHostR::port() const { return tcp_->port(); }

std::vector<FsHostRMessage> FsHostR::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

std::string FsHostR::Received() { return tcp_->Received(); }

int FsHostR::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

// The number must be three characters, as Feed compares it with three; an empty one withdraws the
// request.
void FsHostR::MissingRecord(const std::string& number, char kind) {
    std::lock_guard<std::mutex> g(mu_);
    missing_ = number;
    missingKind_ = kind;
}

std::string FsHostR::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        const FrameReader::Event e = reader_.Feed(c);
        if (e == FrameReader::Event::Dropped) ++bad_;
        if (e == FrameReader::Event::Frame) {
            if (!reader_.CheckOk()) {
                ++bad_;
                out.push_back(kNak);
                continue;
            }
            FsHostRMessage m = ReadFsHostRMessage(reader_.Text());
            std::string action = "approve";
            const std::string body = m.fields.empty() ? std::string() : m.fields[0];
            // Tested before the resend below, so the message that brings the record already gets
            // its scripted answer.
            if (!missing_.empty() && body.size() == 2 && body[0] == missingKind_) {
                // The record the host asked for: the record number is the
                // middle of the field after the reference.
                if (m.fields.size() > 5 && m.fields[5].size() >= 4 &&
                    m.fields[5].substr(1, 3) == missing_)
                    missing_.clear();
            }
            // The script is left untouched here, so its next action waits until the record has
            // come.
            if (!missing_.empty() && (body == "00" || body == "6N")) {
                action = "resend:" + missing_ + ":" + std::string(1, missingKind_);
            } else if (!script_.empty()) {
                action = script_.front();
                script_.pop_front();
            }
            m.answer = AnswerFor(action, m);
            out.push_back(kAck);
            // An empty answer leaves the ACK alone on the line.
            if (!m.answer.empty()) out += Frame(m.answer);
            messages_.push_back(std::move(m));
        }
    }
    return out;
}

}  // namespace peers
