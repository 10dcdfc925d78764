/*
 * Feeds line bytes one at a time to a FrameReader, whose event decides what the scripted host
 * records and sends back. A good frame takes one entry from the answer script, and a NAK received
 * between frames takes one from the NAK script. The reader keeps its state between calls, so a
 * frame may arrive split at any byte. One mutex guards the scripts, logs and counters, so a test
 * can queue answers and read results while another thread feeds bytes.
 */
#include "peers/block_host.h"

namespace peers {

char BlockCheck(const std::string& text) {
    unsigned char x = 0;
    for (unsigned char c : text) x ^= c;
    // For "A" this gives 0x41 ^ 0x03 = 0x42; an empty text gives ETX itself.
    return static_cast<char>(x ^ kEtx);
}

std::string Frame(const std::string& text) {
    return std::string(1, kStx) + text + std::string(1, kEtx) + std::string(1, BlockCheck(text));
}

void BlockHost::AnswerNext(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    script_.push_back(bytes);
}

void BlockHost::AnswerNakNext(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    nakScript_.push_back(bytes);
}

std::vector<std::string> BlockHost::Frames() {
    std::lock_guard<std::mutex> g(mu_);
    return frames_;
}

std::vector<char> BlockHost::Controls() {
    std::lock_guard<std::mutex> g(mu_);
    return controls_;
}

void BlockHost::RefuseNextFrames(int n) {
    std::lock_guard<std::mutex> g(mu_);
    // Replaces what is left of an earlier count instead of adding to it.
    toRefuse_ = n;
}

int BlockHost::RefusedFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return refused_;
}

int BlockHost::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

FrameReader::Event FrameReader::Feed(char c) {
    switch (state_) {
        case 0:
            if (c == kSoh) {
                // A numbered block: its heading runs up to STX, and the
                // check covers the heading, STX, the text and ETX.
                state_ = 3;
                numbered_ = true;
                heading_.clear();
                return Event::None;
            }
            if (c != kStx) return Event::Outside;
            state_ = 1;
            numbered_ = false;
            heading_.clear();
            text_.clear();
            return Event::None;
        case 3:
            if (c == kStx) {
                state_ = 1;
                text_.clear();
            } else if (heading_.size() < 16) {
                // A heading holds at most 16 bytes; one more without an STX drops the block, and
                // the bytes after it count as outside a frame.
                heading_.push_back(c);
            } else {
                state_ = 0;
                return Event::Dropped;
            }
            return Event::None;
        case 1:
            if (c == kEtx || c == kEtb) {
                end_ = c;
                state_ = 2;
            } else if (text_.size() < maxFrame_) {
                text_.push_back(c);
            } else if (overlong_ == Overlong::Drop) {
                state_ = 0;  // overlong: dropped, the sender times out
                return Event::Dropped;
            }
            return Event::None;
        default: {
            state_ = 0;
            // BlockCheck already holds ETX, so the second ETX cancels it and the real end
            // character takes its place: "A" ended by ETB gives 0x42 ^ 0x03 ^ 0x17 = 0x56.
            char check = static_cast<char>(BlockCheck(text_) ^ kEtx ^ end_);
            if (!numbered_) {
                checkOk_ = c == check;
            } else {
                check = static_cast<char>(check ^ kStx);
                for (char h : heading_) check = static_cast<char>(check ^ h);
                checkOk_ = c == check;
            }
            return Event::Frame;
        }
    }
}

std::string BlockHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        switch (reader_.Feed(c)) {
            case FrameReader::Event::None:
                break;
            case FrameReader::Event::Outside:
                // Control characters inside a frame never get here, since the reader takes them as
                // text, heading or check.
                if (c == kAck || c == kNak || c == kEot || c == kEnq) {
                    controls_.push_back(c);
                    if (c == kNak && !nakScript_.empty()) {
                        out += nakScript_.front();
                        nakScript_.pop_front();
                    }
                }
                break;
            case FrameReader::Event::Dropped:
                ++bad_;
                break;
            case FrameReader::Event::Frame:
                if (!reader_.CheckOk()) {
                    ++bad_;
                    out.push_back(kNak);
                    break;
                }
                // Refused before the script is touched, so the frame sent again still gets the
                // answer meant for it.
                if (toRefuse_ > 0) {
                    --toRefuse_;
                    ++refused_;
                    out.push_back(kNak);
                    break;
                }
                frames_.push_back(reader_.Text());
                // An empty entry is used up too, which lets a test leave one chosen frame
                // unanswered.
                if (!script_.empty()) {
                    out += script_.front();
                    script_.pop_front();
                }
                break;
        }
    }
    return out;
}

}  // namespace peers
