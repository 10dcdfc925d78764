#include "peers/hosts/fs_host_ylow.h"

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

std::string YlowApproval(const std::string& code, const std::string& dateTime, char addressLetter,
                         const std::string& verification) {
    std::string c = code;
    c.resize(6, ' ');
    std::string dt = dateTime;
    dt.resize(12, '0');
    std::string reply = "AA1" + std::string("00") + c + dt + "017" + std::string(1, addressLetter) +
                        kYFs + "APPROVED" + kYFs + c + kYFs + "HOST DATA " + c;
    if (!verification.empty()) reply += kYFs + verification;
    return reply;
}

std::string YlowDecline(const std::string& text) {
    return std::string("DD100000000") + kYFs + "DECLINED" + kYFs + text + kYFs + "HOST DATA";
}

std::string YlowSettled(const std::string& reference) {
    std::string words = "BATCH ACCEPTED";
    words.resize(21, ' ');
    std::string ref = reference;
    ref.resize(3, '0');
    return "OK" + words + ref + " END";
}

YlowMessage FsHostYlow::Read(const std::string& text) {
    YlowMessage m;
    m.text = text;
    const size_t fs = text.find(kYFs);
    m.header = text.substr(0, fs);
    m.record = fs == std::string::npos ? std::string() : text.substr(fs + 1);
    m.routing = m.header.substr(0, 2);
    m.typeCode = m.header.size() >= 11 ? m.header.substr(8, 3) : std::string();
    m.fields = SplitAt(m.record, kYFs);
    return m;
}

FsHostYlow::FsHostYlow(std::vector<std::string> script, int port)
    : script_(script.begin(), script.end()),
      tcp_([this](const std::string& in) { return Feed(in); }, port) {
    tcp_.Start();
}

FsHostYlow::~FsHostYlow() { tcp_.Stop(); }

std::vector<YlowMessage> FsHostYlow::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

int FsHostYlow::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

std::string FsHostYlow::Answer(YlowMessage& m) {
    std::string action = "settle";
    if (!script_.empty()) {
        action = script_.front();
        script_.pop_front();
    }
    m.action = action;
    const size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    std::string reply;
    if (verb == "approve") {
        const size_t more = arg.find(':');
        reply = YlowApproval(arg.substr(0, more), "030305100509", 'Y',
                             more == std::string::npos ? std::string() : arg.substr(more + 1));
    } else if (verb == "decline")
        reply = YlowDecline(arg);
    else if (verb == "reply")
        reply = arg;
    else if (verb == "settle")
        reply = YlowSettled(arg.empty() ? std::string("042") : arg);
    // "ack" takes the message without a reply of its own; "silent" sends
    // nothing at all.
    if (verb == "ack") return std::string(1, kAck);
    if (verb == "silent") return std::string();
    return std::string(1, kAck) + Frame(reply);
}

std::string FsHostYlow::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        const FrameReader::Event e = reader_.Feed(c);
        if (e == FrameReader::Event::Dropped) ++bad_;
        if (e != FrameReader::Event::Frame) continue;
        if (!reader_.CheckOk()) {
            ++bad_;
            out.push_back(kNak);
            continue;
        }
        YlowMessage m = Read(reader_.Text());
        out += Answer(m);
        messages_.push_back(m);
    }
    return out;
}

}  // namespace peers
