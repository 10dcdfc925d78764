/*
 * Plays a signature pad on one descriptor, with a thread of its own that reads and answers while
 * the test sets up replies and looks at what came in. Run cuts the bytes into frames and hands
 * each good text to OnFrame, which picks an acknowledgement or a signature packet; in kind-4 mode
 * Run answers single characters itself. A download takes two steps: the request only marks it
 * pending, and the line feed ending the exchange sends the first packet.
 */
#include "peers/signature_pad_sim.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "peers/pty_pair.h"

namespace peers {

namespace {

constexpr size_t kPacketData = 60;

// The literal is split because the hex escape would otherwise take in A and B as digits. A NUL as
// fourth character still counts, so the reply is four long.
std::string Ack(char fourth) { return std::string("\x04" "AB", 3) + std::string(1, fourth); }

}  // namespace

SignaturePadSim::SignaturePadSim(int fd) : fd_(fd) { thread_ = std::thread([this] { Run(); }); }

SignaturePadSim::~SignaturePadSim() {
    stop_ = true;
    thread_.join();
}

void SignaturePadSim::SetSignature(const std::string& data) {
    std::lock_guard<std::mutex> lock(mu_);
    signature_ = data;
    packets_.clear();
    // 130 characters give parts of 60, 60 and 10, with sequence characters 0, 1 and 2 and status
    // 128, 128 and 0. Empty data still makes one packet, marked as the last.
    for (size_t at = 0; at < data.size() || at == 0; at += kPacketData) {
        const std::string part = data.substr(at, kPacketData);
        const bool last = at + kPacketData >= data.size();
        // Characters: 1 marker, 2 packet length + 1, 3 kind, 4 status,
        // 5 sequence, then the data; the check character follows.
        std::string p = std::string(1, 'S') + std::string(1, static_cast<char>(5 + part.size() + 1)) + "D" +
                        std::string(1, static_cast<char>(last ? 0 : 128)) +
                        std::string(1, static_cast<char>('0' + packets_.size())) + part;
        char x = 0;
        for (char c : p) x = static_cast<char>(x ^ c);
        packets_.push_back(p + std::string(1, x));
        if (data.empty()) break;
    }
}

void SignaturePadSim::SetPieceAck(char c) {
    std::lock_guard<std::mutex> lock(mu_);
    pieceAck_ = c;
}
void SignaturePadSim::SetSilent(bool silent) {
    std::lock_guard<std::mutex> lock(mu_);
    silent_ = silent;
}
void SignaturePadSim::SetKind4(bool on) {
    std::lock_guard<std::mutex> lock(mu_);
    kind4_ = on;
}
void SignaturePadSim::AddKind4Answer(const std::string& data) {
    std::lock_guard<std::mutex> lock(mu_);
    kind4Answers_.push_back(data);
}
std::vector<std::string> SignaturePadSim::Frames() {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_;
}
std::string SignaturePadSim::Bytes() {
    std::lock_guard<std::mutex> lock(mu_);
    return bytes_;
}
// Counts from the pad's construction, since frames_ is never emptied; false when the time runs out
// first.
bool SignaturePadSim::WaitFrames(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return frames_.size() >= n; });
}

void SignaturePadSim::Write(const std::string& bytes) { WriteAllFd(fd_, bytes); }

void SignaturePadSim::Run() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[512];
        const ssize_t r = ::read(fd_, buf, sizeof buf);
        if (r <= 0) continue;
        std::unique_lock<std::mutex> lock(mu_);
        bytes_.append(buf, static_cast<size_t>(r));
        if (kind4_) {
            // Raw command characters, one at a time.
            for (ssize_t i = 0; i < r; ++i) {
                const char c = buf[i];
                frames_.push_back(std::string(1, c));
                cv_.notify_all();
                if (silent_) continue;
                const unsigned char u = static_cast<unsigned char>(c);
                std::string reply(1, c);
                if (u == 0xE2 || u == 0xE5 || u == 0xE6) {
                    if (kind4Answers_.empty()) {
                        reply = std::string(1, static_cast<char>(0xF0));
                    } else {
                        const std::string data = kind4Answers_.front();
                        kind4Answers_.erase(kind4Answers_.begin());
                        // The length counts the echoed command and its own two characters: 300
                        // characters of data give 303, sent as 0x2F then 0x01.
                        const size_t length = data.size() + 3;
                        reply += std::string(1, static_cast<char>(length & 0xFF)) +
                                 std::string(1, static_cast<char>(length >> 8)) + data;
                    }
                }
                lock.unlock();
                Write(reply);
                lock.lock();
            }
            continue;
        }
        pending_.append(buf, static_cast<size_t>(r));
        // Frames: 5, length (the whole frame), text, check.
        while (!pending_.empty()) {
            if (pending_[0] != 5) {
                pending_.erase(0, 1);
                continue;
            }
            if (pending_.size() < 2) break;
            const size_t length = static_cast<unsigned char>(pending_[1]);
            // No whole frame is shorter than 3, so this 5 did not start one; the search goes on at
            // the next character.
            if (length < 3) {
                pending_.erase(0, 1);
                continue;
            }
            // The length counts the whole frame, its check character too.
            if (pending_.size() < length) break;
            const std::string frame = pending_.substr(0, length - 1);
            char x = 0;
            for (char c : frame) x = static_cast<char>(x ^ c);
            // For the text character 5 the frame is 5, 4, 5 and the check 4. A frame that fails is
            // neither recorded nor answered.
            const bool good = x == pending_[length - 1];
            const std::string text = frame.substr(2);
            pending_.erase(0, length);
            if (!good) continue;
            frames_.push_back(text);
            cv_.notify_all();
            if (silent_) continue;
            // OnFrame takes mu_ itself, and the mutex is not recursive.
            lock.unlock();
            OnFrame(text);
            lock.lock();
        }
    }
}

void SignaturePadSim::SetOnSignatureRequest(std::function<void()> call) {
    std::lock_guard<std::mutex> lock(mu_);
    onSignatureRequest_ = std::move(call);
}

void SignaturePadSim::OnFrame(const std::string& text) {
    std::unique_lock<std::mutex> lock(mu_);
    if (text == "\n") {
        // The end of an exchange; after the download request the packets
        // follow.
        if (downloadPending_) {
            downloadPending_ = false;
            next_ = 0;
            if (!packets_.empty()) SendPacket(next_++);
        }
        return;
    }
    if (text == "\x05") {
        // next_ is already past the packet when it goes out, so a reply 6 finds it at next_ - 1.
        // After the last packet a reply 5 gets nothing.
        if (next_ < packets_.size()) SendPacket(next_++);
        return;
    }
    if (text == "\x06") {
        if (next_ > 0) SendPacket(next_ - 1);
        return;
    }
    // A piece of a long text carries its piece number as its second
    // character and is longer than any command.
    bool piece = false;
    // The length byte allows at most 252 characters of text. More than 200 opens or continues a
    // long text; the first shorter one to get here closes it and still gets the piece letter.
    if (text.size() > 200) {
        inLongText_ = true;
        piece = true;
    } else if (inLongText_) {
        // The last piece of a long text may be short, even empty of data.
        piece = true;
        inLongText_ = false;
    }
    const char fourth = piece ? pieceAck_ : '\0';
    const bool download = text == "\x02";
    if (download) downloadPending_ = true;
    const std::function<void()> call = download ? onSignatureRequest_ : nullptr;
    // The callback runs unlocked so that it can call SetSignature, which takes mu_; the packets
    // are then ready before the line feed asks for them.
    lock.unlock();
    if (call) call();
    Write(Ack(fourth));
}

// Runs with the lock held.
void SignaturePadSim::SendPacket(size_t index) {
    // Copied because SetSignature may rebuild packets_ while the lock is off. The lock is taken
    // again because the caller's unique_lock still counts itself the owner.
    const std::string p = packets_[index];
    mu_.unlock();
    Write(p);
    mu_.lock();
}

}  // namespace peers
