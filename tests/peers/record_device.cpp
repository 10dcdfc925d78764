/*
 * Runs a scripted device on its own thread, reading the line and feeding a three-state parser. An
 * enquiry takes the next script entry or, once none is left, the closing record, while a received
 * frame is checked, kept and acknowledged. mu_ guards the script, answers and counters, so entries
 * may be queued while the device runs.
 */
#include "peers/record_device.h"

#include <poll.h>
#include <unistd.h>

#include "peers/block_host.h"
#include "peers/pty_pair.h"

namespace peers {

RecordDevice::RecordDevice(int fd, std::string closing) : fd_(fd), closing_(std::move(closing)) {}

RecordDevice::~RecordDevice() { Stop(); }

void RecordDevice::Queue(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    script_.push_back({bytes, false});
}

void RecordDevice::QueueRecord(const std::string& text) {
    std::lock_guard<std::mutex> g(mu_);
    script_.push_back({Frame(text), true});
}

// Call Stop before starting again: assigning over a thread that is still joinable ends the
// program.
void RecordDevice::Start() {
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void RecordDevice::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<std::string> RecordDevice::Answers() {
    std::lock_guard<std::mutex> g(mu_);
    return answers_;
}

int RecordDevice::Enquiries() {
    std::lock_guard<std::mutex> g(mu_);
    return enquiries_;
}

int RecordDevice::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

void RecordDevice::Run() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[512];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) continue;
        // Takes off the parity bit: STX, 0x02, has a single one bit and arrives as 0x82 under even
        // parity.
        for (ssize_t i = 0; i < n; ++i) Feed(static_cast<char>(buf[i] & 0x7F));
    }
}

void RecordDevice::Feed(char c) {
    std::string out;
    {
        std::lock_guard<std::mutex> g(mu_);
        switch (state_) {
            case 0:
                if (c == kStx) {
                    state_ = 1;
                    text_.clear();
                } else if (c == kEnq) {
                    ++enquiries_;
                    if (script_.empty()) {
                        out = last_ = Frame(closing_);
                        // The callback runs on the device's thread with mu_ held, so it must not
                        // call Stop or the locking methods here.
                        if (++closings_ == 3 && overrun_) overrun_();
                    } else {
                        out = script_.front().bytes;
                        last_ = script_.front().resend ? out : std::string();
                        script_.pop_front();
                    }
                } else if (c == kNak) {
                    out = last_;
                    // One NAK brings a record again; a second in a row gets nothing.
                    last_.clear();
                }
                break;
            case 1:
                if (c == kEtx)
                    state_ = 2;
                else
                    text_.push_back(c);
                break;
            default:
                state_ = 0;
                if (c == BlockCheck(text_)) {
                    answers_.push_back(text_);
                    out = std::string(1, kAck);
                } else {
                    ++bad_;
                    out = std::string(1, kNak);
                }
                break;
        }
    }
    // Written after the lock is released, so a full line does not block the queries.
    if (!out.empty()) WriteAllFd(fd_, out);
}

}  // namespace peers
