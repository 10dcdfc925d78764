/*
 * Plays a modem on the master side of a pseudo-terminal, which has no modem lines of its own.
 * ModemWire keeps the line states in memory and writes a marker into the byte stream when DTR
 * falls, so the drop keeps its place among the data. The modem's thread reads bytes, Take cuts
 * them at the markers, and Feed passes each part to the host during a call or to the command
 * parser otherwise. The answers then go back over the same descriptor.
 */
#include "peers/hayes_modem.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <random>

#include "peers/pty_pair.h"

namespace peers {

ModemWire::ModemWire() {
    std::random_device random;
    // Every marker byte has its top bit set, so seven-bit text can never contain one.
    for (int i = 0; i < 16; ++i) dropMarker_.push_back(static_cast<char>(0x80 | (random() & 0x7F)));
}

bool ModemWire::RaiseLines(int, int bits) {
    if (bits & TIOCM_DTR) dtr_ = true;
    if (bits & TIOCM_RTS) rts_ = true;
    return true;
}

bool ModemWire::DropLines(int fd, int bits) {
    // Only a real fall of DTR is marked: dropping it again while it is down writes nothing.
    if ((bits & TIOCM_DTR) && dtr_ && listening_) {
        // Counted before it is written: a modem that reads the marker
        // always knows to look for it.
        ++markedDrops_;
        if (!WriteAllFd(fd, dropMarker_)) {
            --markedDrops_;  // the line is broken: the drop goes unseen
            errno = EIO;
            return false;
        }
    }
    // The states change only after the marker is written, so a failed drop leaves both lines as
    // they were.
    if (bits & TIOCM_DTR) dtr_ = false;
    if (bits & TIOCM_RTS) rts_ = false;
    return true;
}

bool ModemWire::ReadLines(int, int* bits) {
    *bits = (dtr_ ? TIOCM_DTR : 0) | (rts_ ? TIOCM_RTS : 0) | (carrier_ ? TIOCM_CAR : 0);
    return true;
}

HayesModem::HayesModem(int masterFd, ModemWire* wire) : fd_(masterFd), wire_(wire) {
    if (wire_) {
        // Drops counted before this modem existed are taken as handled; otherwise Take would wait
        // for markers that were meant for an earlier one.
        dropsTaken_ = wire_->markedDrops();
        wire_->SetListening(true);
    }
}

HayesModem::~HayesModem() {
    Stop();
    if (wire_) wire_->SetListening(false);
}

void HayesModem::SetDialResult(const std::string& prefix, const std::string& result) {
    std::lock_guard<std::mutex> g(mu_);
    results_[prefix] = result;
}

void HayesModem::SetConnectGreeting(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    greeting_ = bytes;
}

void HayesModem::SetHost(Host host) {
    std::lock_guard<std::mutex> g(mu_);
    host_ = std::move(host);
}

std::vector<std::string> HayesModem::Commands() {
    std::lock_guard<std::mutex> g(mu_);
    return commands_;
}

static std::string Result(const std::string& text) { return "\r\n" + text + "\r\n"; }

// Runs under the lock that Feed holds and so must not take mu_ itself.
std::string HayesModem::Command(const std::string& raw) {
    std::string line;
    for (char c : raw) line.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    // Whatever came before the attention characters is line noise.
    size_t at = line.find("AT");
    if (at == std::string::npos) return {};
    line.erase(0, at);
    commands_.push_back(line);
    std::string body = line.substr(2);
    if (body.compare(0, 1, "D") == 0) {
        if (noDialTone_) return Result("NO DIALTONE");
        std::string number;
        // Dial modifiers and pauses fall away: "DT9,555" dials 9555.
        for (char c : body.substr(1))
            if (std::isdigit(static_cast<unsigned char>(c))) number.push_back(c);
        std::string result = "CONNECT";
        size_t best = 0;
        for (const auto& [prefix, r] : results_) {
            // The longest matching prefix wins: with "9" and "955" set, 9555 gets the result of
            // "955". An empty prefix matches every number and so serves as the default.
            if (number.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= best) {
                result = r;
                best = prefix.size();
            }
        }
        // Any result that begins with CONNECT, such as "CONNECT 2400", opens the call; others
        // leave the modem in command mode.
        if (result.compare(0, 7, "CONNECT") == 0) {
            inCall_ = true;
            if (wire_ && reportCarrier_) wire_->SetCarrier(true);
            return Result(result) + greeting_;
        }
        return Result(result);
    }
    if (body.compare(0, 1, "H") == 0) {
        inCall_ = false;
        if (wire_) wire_->SetCarrier(false);
    }
    return Result("OK");
}

std::string HayesModem::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    std::string out;
    if (inCall_) {
        // "+++" alone on the line, after the guard time of quiet, is the
        // escape to command mode; the call stays.
        const auto now = std::chrono::steady_clock::now();
        // The guard time is needed only before the first plus; later ones continue a count already
        // begun.
        const bool quiet = escaped_ || plusCount_ > 0 || now - lastData_ >= std::chrono::milliseconds(escapeGuardMs_.load());
        if (!bytes.empty() && bytes.find_first_not_of('+') == std::string::npos && quiet) {
            // The pluses may come in separate reads: "+" and then "++" make three.
            plusCount_ += static_cast<int>(bytes.size());
            if (plusCount_ >= 3) {
                plusCount_ = 0;
                if (escapesToMiss_ > 0) {
                    --escapesToMiss_;
                    lastData_ = now;
                    return host_ ? host_(bytes) : std::string();
                }
                escaped_ = true;
                return Result("OK");
            }
            return {};
        }
        plusCount_ = 0;
        if (!escaped_) {
            lastData_ = now;
            // The host runs with mu_ held, so it must not call back into a method that locks it.
            return host_ ? host_(bytes) : std::string();
        }
    }
    for (char c : bytes) {
        if (c == '\r') {
            if (!line_.empty()) {
                out += Command(line_);
                // Command mode within a call ends when the call has ended (ATH) or when the line
                // is ATO, which goes back to the data.
                if (!inCall_) escaped_ = false;
                else if (line_.size() >= 3 && (line_[2] == 'O' || line_[2] == 'o')) escaped_ = false;
            }
            line_.clear();
        } else if (c != '\n' && line_.size() < 256) {
            line_.push_back(c);
        }
    }
    return out;
}

std::string HayesModem::DropCall() {
    std::lock_guard<std::mutex> g(mu_);
    // A drop outside a call gives no result. Take calls this only with a wire present, so wire_
    // needs no check here.
    if (!inCall_) return {};
    inCall_ = false;
    escaped_ = false;
    wire_->SetCarrier(false);
    return Result("NO CARRIER");
}

std::string HayesModem::Take(const std::string& raw) {
    // Starts with the bytes held back last time, which may be the first part of a marker.
    std::string bytes = held_ + raw;
    held_.clear();
    std::string out;
    auto feed = [&](std::string part) {
        // Parity is stripped only after the markers are cut out, because they would lose their top
        // bits and no longer match.
        if (evenParity_)
            for (char& c : part) c = static_cast<char>(c & 0x7F);
        if (!part.empty()) out += Feed(part);
    };
    const std::string& marker = wire_ ? wire_->dropMarker() : std::string();
    // What came before a marker was sent in the call; the drop follows it.
    while (wire_ && wire_->markedDrops() > dropsTaken_) {
        size_t at = bytes.find(marker);
        if (at == std::string::npos) {
            // The marker may have come only in part: its start waits for
            // the rest, everything before it is handled now.
            size_t keep = std::min(bytes.size(), marker.size() - 1);
            while (keep > 0 && bytes.compare(bytes.size() - keep, keep, marker, 0, keep) != 0) --keep;
            // If "abc" and the first five marker bytes have come, the five are held and "abc" is
            // fed below.
            held_ = bytes.substr(bytes.size() - keep);
            bytes.resize(bytes.size() - keep);
            break;
        }
        feed(bytes.substr(0, at));
        out += DropCall();
        // Each counted drop uses up one marker, so two drops in one read end two calls in order.
        ++dropsTaken_;
        bytes.erase(0, at + marker.size());
    }
    feed(bytes);
    return out;
}

void HayesModem::Start() {
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void HayesModem::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void HayesModem::Run() {
    while (!stop_) {
        std::string in = ReadSome(fd_, 5);
        // Noted before Take changes the state, so the turnaround delay applies to input that came
        // during a call and not to the CONNECT answer.
        bool wasInCall = inCall_ && !escaped_;
        std::string out = Take(in);
        if (wasInCall && !out.empty() && turnaroundMs_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(turnaroundMs_.load()));
        if (evenParity_)
            for (char& c : out) {
                unsigned v = static_cast<unsigned char>(c) & 0x7F;
                // Sets the top bit when the count of ones is odd: 0x41 has two and stays, 0x43 has
                // three and becomes 0xC3.
                if (__builtin_popcount(v) & 1) v |= 0x80;
                c = static_cast<char>(v);
            }
        if (!out.empty()) WriteAllFd(fd_, out);
    }
}

}  // namespace peers
