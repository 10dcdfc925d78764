#include "peers/block_host.h"

namespace peers {

char BlockCheck(const std::string& text) {
    unsigned char x = 0;
    for (unsigned char c : text) x ^= c;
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

int BlockHost::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

std::string BlockHost::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    for (char c : bytes) {
        switch (state_) {
            case 0:
                if (c == kStx) {
                    state_ = 1;
                    text_.clear();
                } else if (c == kAck || c == kNak || c == kEot || c == kEnq) {
                    controls_.push_back(c);
                    if (c == kNak && !nakScript_.empty()) {
                        out += nakScript_.front();
                        nakScript_.pop_front();
                    }
                }
                break;
            case 1:
                if (c == kEtx) {
                    state_ = 2;
                } else if (text_.size() >= maxFrame_) {
                    state_ = 0;  // overlong: dropped, the sender times out
                    ++bad_;
                } else {
                    text_.push_back(c);
                }
                break;
            default:
                state_ = 0;
                if (c != BlockCheck(text_)) {
                    ++bad_;
                    out.push_back(kNak);
                    break;
                }
                frames_.push_back(text_);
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
