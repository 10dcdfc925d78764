/*
 * Plays a card host on a TCP line: bytes are gathered into frames, each good frame is split into
 * its parts, and a scripted action decides the reply. The TCP callback enters at Feed, which holds
 * the mutex while it parses, picks the answer and records the message, so callers that add actions
 * or copy the messages wait until it is done. A damaged frame gets NAK and leaves both the script
 * and the message list untouched.
 */
#include "peers/hosts/fs_host_g.h"

#include "peers/block_host.h"

namespace peers {

namespace {

constexpr char kFs = 28;
const std::string kFsText(1, kFs);

// Empty pieces are kept so that later fields hold their index; text ending in FS yields a last
// empty piece, and empty text yields one empty piece.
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

FsHostGMessage ReadFsHostGMessage(const std::string& text) {
    FsHostGMessage m;
    m.raw = text;
    if (text.rfind("*02", 0) != 0) return m;
    const size_t first = text.find(kFs);
    if (first == std::string::npos) return m;
    const size_t second = text.find(kFs, first + 1);
    if (second == std::string::npos || second + 3 > text.size()) return m;
    m.sequence = text.substr(3, first - 3);
    m.header = text.substr(first + 1, second - first - 1);
    m.setup = text.substr(second + 1, 3);
    // No FS stands between the setup and the first field: after the second FS, "S01A70011" gives
    // the setup S01 and the first field A70011.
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

// The callback works on this object's members, so the line is started in the body, when they have
// all been constructed.
FsHostG::FsHostG() {
    tcp_ = std::make_unique<TcpHost>([this](const std::string& in) { return Feed(in); });
    tcp_->Start();
}

FsHostG::~FsHostG() { tcp_->Stop(); }

void FsHostG::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

void FsHostG::StandingAction(const std::string& action) {
    std::lock_guard<std::mutex> g(mu_);
    standing_ = action;
}

std::vector<FsHostGMessage> FsHostG::Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

std::string FsHostG::Received() { return tcp_->Received(); }

int FsHostG::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

// The caller must hold mu_, since script_ is changed here without locking.
std::string FsHostG::Answer(const FsHostGMessage& m) {
    // A settlement block with more blocks to come is taken with ACK, and
    // ENQ asks for the next one on the open line; the host answers the
    // batch after its last block.
    const std::string first = m.fields.empty() ? std::string() : m.fields[0];
    // Returns before the script is touched, so a batch of several blocks uses one action, at its
    // last block: "A70011" gets ACK and ENQ, "A70010" goes on to the script.
    if (first.size() == 6 && (first.rfind("A7", 0) == 0 || first.rfind("A8", 0) == 0) &&
        first[5] == '1')
        return std::string(1, kAck) + std::string(1, kEnq);
    std::string action = standing_;
    if (!script_.empty()) {
        action = script_.front();
        script_.pop_front();
    }
    // Only the first colon splits, so a reply text may hold colons itself; without one the whole
    // action is the verb and the argument is empty.
    const size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    std::string reply;
    if (verb == "silent") return std::string(1, kAck);
    if (verb == "approve")
        reply = FsHostGApproval(m.sequence, arg);
    else if (verb == "decline")
        reply = FsHostGDecline(m.sequence, arg);
    else if (verb == "ok")
        reply = m.sequence + kFsText + "OK" + kFsText;
    else
        reply = arg;
    return std::string(1, kAck) + Frame(reply);
}

std::string FsHostG::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        if (reader_.Feed(c) != FrameReader::Event::Frame) continue;
        if (!reader_.CheckOk()) {
            ++bad_;
            out += std::string(1, kNak);
            continue;
        }
        FsHostGMessage m = ReadFsHostGMessage(reader_.Text());
        // Has to come before the move below, which gives m's contents away.
        out += Answer(m);
        messages_.push_back(std::move(m));
    }
    return out;
}

}  // namespace peers
