/*
 * Plays the network's call dialogue one byte at a time, so the address may arrive split across
 * calls. state_ moves from sleep to address to call or refusal, and once in a call the bytes go to
 * the host function. A mutex guards this state against queries from other threads.
 */
#include "peers/pad_peer.h"

namespace peers {

std::string PadPeer::Feed(const std::string& bytes) {
    std::unique_lock<std::mutex> g(mu_);
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (state_ == 0) {
            if (c == '\r') {
                out += "\r\n" + banner_ + "\r\n";
                state_ = 1;
                line_.clear();
            }
        } else if (state_ == 1) {
            if (c == '\r') {
                if (line_.empty()) continue;
                called_ = line_;
                if (line_ == address_) {
                    out += "\r\n" + banner_ + " CALL CONNECTED\r\n\x05";
                    state_ = 2;
                } else {
                    out += "\r\nCLR invalid address, retry\r\n";
                    state_ = 3;
                }
                line_.clear();
            } else if (c != '\n' && c != '.' && line_.size() < 64) {
                line_.push_back(c);
            }
        } else if (state_ == 2) {
            std::string rest = bytes.substr(i);
            // Unlocked first, so the host function may query this object without deadlock. Bytes
            // behind the address CR in the same chunk land here too.
            g.unlock();
            out += host_ ? host_(rest) : std::string();
            return out;
        }
    }
    return out;
}

std::string PadPeer::CalledAddress() {
    std::lock_guard<std::mutex> g(mu_);
    return called_;
}

bool PadPeer::Connected() {
    std::lock_guard<std::mutex> g(mu_);
    return state_ == 2;
}

}  // namespace peers
