/*
 * Simulates the pad on one thread that polls the line and feeds each byte to a small parser. A
 * frame with a good check byte is recorded, normally acknowledged, and then handed to the command
 * code, which may send a framed reply or encipher a PIN block with OpenSSL. mu_ guards the record,
 * options and parser shared with the test's threads; the pad's thread releases it around writes
 * and delays so that queries need not wait. The last reply is kept unframed so that a NAK can
 * bring it again.
 */
#include "peers/pinpad_sim.h"

#include <openssl/evp.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "peers/pty_pair.h"

namespace peers {

namespace {

constexpr char kStx = 0x02, kEtx = 0x03, kEot = 0x04, kAck = 0x06, kSo = 0x0E, kSi = 0x0F, kNak = 0x15,
               kFs = 0x1C;

// Takes whole bytes only: a last odd digit is dropped.
std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace

PinPadKeys PinPadKeys::Test() {
    PinPadKeys k;
    for (int i = 0; i < 10; ++i) {
        char tail[3];
        // The keys differ only in their last byte: i = 3 gives 0x33, so the tail "33" completes 32
        // digits, or 16 bytes.
        std::snprintf(tail, sizeof tail, "%02X", 0x11 * i);
        k.master[i] = "0123456789ABCDEFFEDCBA98765432" + std::string(tail);
    }
    k.padKey = "C1D2E3F405162738495A6B7C8D9EAFB0";
    return k;
}

// PIN "1234" and account "1234567899" give 041234FFFFFFFFFF and, without the check digit and
// filled with zeros, 0000000123456789; their exclusive-or is 041234FEDCBA9876.
std::string Format0PinBlock(const std::string& pin, const std::string& account) {
    std::string pinField = "0" + std::string(1, "0123456789ABCDEF"[pin.size() & 15]) + pin;
    pinField.resize(16, 'F');
    std::string digits = account.size() > 1 ? account.substr(0, account.size() - 1) : "";
    if (digits.size() > 12) digits = digits.substr(digits.size() - 12);
    std::string panField = "0000" + std::string(12 - digits.size(), '0') + digits;
    std::string out;
    for (size_t i = 0; i < 16; ++i) {
        int v = std::stoi(pinField.substr(i, 1), nullptr, 16) ^ std::stoi(panField.substr(i, 1), nullptr, 16);
        out.push_back("0123456789ABCDEF"[v]);
    }
    return out;
}

std::string TdesEcb(const std::string& keyHex, const std::string& dataHex, bool encrypt) {
    const std::string key = Unhex(keyHex), data = Unhex(dataHex);
    // The key's length picks two-key or three-key 3DES. Data must be whole blocks because padding
    // is turned off below, which keeps the output as long as the input.
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_des_ede_ecb() : key.size() == 24 ? EVP_des_ede3_ecb() : nullptr;
    if (!cipher || data.empty() || data.size() % 8 != 0) return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(data.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                                encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                               reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return {};
    out.resize(static_cast<size_t>(n1 + n2));
    return Hex(out);
}

std::string ClearWorkingKey(const std::string& masterHex, const std::string& encipheredHex) {
    return TdesEcb(masterHex, encipheredHex, false);
}

// Encrypt, decrypt, encrypt under one key comes to a single DES encryption, so the 3DES routine
// also serves single-length keys.
std::string SingleAsTriple(const std::string& keyHex) { return keyHex + keyHex + keyHex; }

char Lrc(const std::string& bytes) {
    char l = 0;
    for (char b : bytes) l = static_cast<char>(l ^ b);
    return l;
}

std::string Framed(char framing, const std::string& text, bool badCheck) {
    std::string p(1, framing);
    p += text;
    p.push_back(framing == kSi ? kSo : kEtx);
    // The check covers the text and its closing byte but not the opening one: "Q1" with ETX gives
    // 0x51 ^ 0x31 ^ 0x03 = 0x63. A bad check flips some of its bits, so it can't match by chance.
    char check = Lrc(p.substr(1));
    if (badCheck) check = static_cast<char>(check ^ 0x5A);
    p.push_back(check);
    return p;
}

PinPadSim::PinPadSim(int fd, PinPadKeys keys) : fd_(fd), keys_(std::move(keys)) {
    // Started in the body, once every member the thread uses has been constructed.
    thread_ = std::thread([this] { Run(); });
}

PinPadSim::~PinPadSim() {
    stop_ = true;
    thread_.join();
}

void PinPadSim::SetOptions(const Options& o) {
    std::lock_guard<std::mutex> lock(mu_);
    opt_ = o;
}

void PinPadSim::Swipe(const std::string& track, bool badCheck) { Write(Framed(kStx, "81." + track, badCheck)); }
void PinPadSim::SendRaw(const std::string& bytes) { Write(bytes); }
void PinPadSim::Write(const std::string& bytes) { WriteAllFd(fd_, bytes); }

std::vector<std::string> PinPadSim::Packets() {
    std::lock_guard<std::mutex> lock(mu_);
    return packets_;
}
std::string PinPadSim::Bytes() {
    std::lock_guard<std::mutex> lock(mu_);
    return bytes_;
}
int PinPadSim::Acks() {
    std::lock_guard<std::mutex> lock(mu_);
    return acks_;
}
int PinPadSim::Naks() {
    std::lock_guard<std::mutex> lock(mu_);
    return naks_;
}
int PinPadSim::BadPackets() {
    std::lock_guard<std::mutex> lock(mu_);
    return bad_;
}
int PinPadSim::SelectedKey() {
    std::lock_guard<std::mutex> lock(mu_);
    return selectedKey_;
}
// Clears only what the waits and counters look at. The selected key, the reader's state and the
// last reply stay, so a NAK after this still brings that reply.
void PinPadSim::ClearRecord() {
    std::lock_guard<std::mutex> lock(mu_);
    packets_.clear();
    bytes_.clear();
    acks_ = naks_ = bad_ = 0;
}

// The count runs from the last ClearRecord, so packets already recorded satisfy the wait at once.
bool PinPadSim::WaitPackets(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return packets_.size() >= n; });
}
bool PinPadSim::WaitAcks(int n, int ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return acks_ >= n; });
}
bool PinPadSim::WaitNaks(int n, int ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return naks_ >= n; });
}

void PinPadSim::Run() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The short time-out lets the loop notice stop_ on a quiet line, so the destructor's join
        // does not hang.
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[256];
        ssize_t r = ::read(fd_, buf, sizeof buf);
        for (ssize_t i = 0; i < r; ++i) OnByte(buf[i]);
    }
}

void PinPadSim::OnByte(char c) {
    std::unique_lock<std::mutex> lock(mu_);
    bytes_.push_back(c);
    if (framing_ == 0) {
        if (c == kStx || c == kSi) {
            framing_ = c;
            body_.clear();
            wantCheck_ = false;
        } else if (c == kAck) {
            ++acks_;
        } else if (c == kNak) {
            ++naks_;
            // The pad repeats its last reply, as good or as bad as the
            // options still say.
            if (!lastReply_.empty()) {
                // A repeat uses up a bad check too: with badCheckReplies at 2, the reply and its
                // first repeat are bad and the second repeat is good.
                const bool bad = opt_.badCheckReplies > 0;
                if (bad) --opt_.badCheckReplies;
                const std::string again = Framed(lastFraming_, lastReply_, bad);
                lock.unlock();
                Write(again);
                lock.lock();
            }
        }
        cv_.notify_all();
        return;
    }
    if (!wantCheck_) {
        body_.push_back(c);
        // The byte after the terminator is taken as the check by position, since its value may
        // equal any control character.
        if (c == (framing_ == kSi ? kSo : kEtx)) wantCheck_ = true;
        // A frame that never ends is given up here, and the following bytes are read as if between
        // frames.
        if (body_.size() > 4096) framing_ = 0;
        return;
    }
    // Reset before any of the exits below, so the next byte starts afresh whatever becomes of this
    // frame.
    const char framing = framing_;
    framing_ = 0;
    if (Lrc(body_) != c) {
        ++bad_;
        cv_.notify_all();
        lock.unlock();
        Write(std::string(1, kNak));
        return;
    }
    const std::string text = body_.substr(0, body_.size() - 1);
    packets_.push_back(framing == kSi ? std::string(1, kSi) + text : text);
    cv_.notify_all();
    // The packet is already recorded at this point, so a test sees it even when it gets EOT or
    // silence and is not acted on.
    if (opt_.eotInsteadOfAck > 0) {
        --opt_.eotInsteadOfAck;
        lock.unlock();
        Write(std::string(1, kEot));
        return;
    }
    if (!opt_.ackCommands) return;
    lock.unlock();
    Write(std::string(1, kAck));
    // Locked again because OnPacket and Reply unlock mu_ directly; each must return with it held,
    // or this lock object would release a mutex it doesn't own.
    lock.lock();
    OnPacket(framing, text);
}

// Runs with the lock held; replies unlock around their pauses and writes.
void PinPadSim::OnPacket(char framing, const std::string& text) {
    if (framing == kSi) {
        if (text.size() == 3 && text.compare(0, 2, "04") == 0) {
            const int key = text[2] - '0';
            // "045" is answered "041", or "040" when refusedKeys holds 5.
            Reply(std::string("04") + (opt_.refusedKeys.count(key) ? '0' : '1'), kSi);
        } else if (text.size() == 3 && text.compare(0, 2, "08") == 0) {
            selectedKey_ = text[2] - '0';
            mu_.unlock();
            Write(std::string(1, kEot));
            mu_.lock();
        }
        return;
    }
    const bool pinRequest = text.compare(0, 2, "70") == 0 || text.compare(0, 3, "Z62") == 0;
    if (pinRequest) {
        // Cancelling wins over silence, and silence over the overlong reply, when several are set.
        if (opt_.eotOnPin) {
            mu_.unlock();
            Write(std::string(1, kEot));
            mu_.lock();
            return;
        }
        if (opt_.silentOnPin) return;
        if (opt_.overlongReply) {
            Reply("71." + std::string(300, 'A'));
            return;
        }
        // "Z62.123456789", FS and 16 digits give the account 123456789 and those digits as the
        // enciphered working key. Without the dot the key is "C", which selects the pad's own key.
        const size_t start = text[0] == 'Z' ? 3 : 2;
        const bool withKey = text.size() > start && text[start] == '.';
        const size_t fs = text.find(kFs);
        if (fs == std::string::npos) return;
        const std::string account = text.substr(start + (withKey ? 1 : 0), fs - start - (withKey ? 1 : 0));
        const std::string key = withKey ? text.substr(fs + 1, 16) : "C";
        Reply(PinAnswer(account, key));
        return;
    }
    if (text == "Q40") readerOn_ = true;
    if (text == "Q41" || text == "72") readerOn_ = false;
    if (text == "Q1" && readerOn_ && !opt_.cardOnPrompt.empty()) Reply("81." + opt_.cardOnPrompt);
    if (text == "Z42255" && opt_.confirmAmount) Reply("Z43#");
}

std::string PinPadSim::PinAnswer(const std::string& account, const std::string& key) {
    const std::string block = Format0PinBlock(opt_.pin, account);
    if (key == "C") return "71." + TdesEcb(keys_.padKey, block, true);
    // Slot 0 serves until a key has been selected.
    const int k = selectedKey_ >= 0 ? selectedKey_ : 0;
    const std::string wk = ClearWorkingKey(keys_.master[k], key);
    return "71.00001" + TdesEcb(SingleAsTriple(wk), block, true);
}

void PinPadSim::Reply(const std::string& text, char framing) {
    // The options are read before the lock is released, as SetOptions may change them during the
    // pause. The pause holds up the pad's own thread, so bytes arriving meanwhile wait on the
    // line.
    const int delay = opt_.replyDelayMs;
    const bool bad = opt_.badCheckReplies > 0;
    if (bad) --opt_.badCheckReplies;
    lastReply_ = text;
    lastFraming_ = framing;
    const std::string out = Framed(framing, text, bad);
    mu_.unlock();
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    Write(out);
    mu_.lock();
}

}  // namespace peers
