/*
 * Plays the host's side of one polled exchange as a state machine driven byte by byte through
 * Feed, which returns whatever must go back on the line. The state moves from Asleep through
 * Polled and Selecting to Done and never returns, so one object serves one answered request.
 * Parsing, layout checks and answer texts come from Proc42Host; this code adds the polling,
 * selection and network check character. One mutex guards the script, the logs and the state.
 */
#include "peers/hosts/fs_host_proc42_polled.h"

#include <chrono>
#include <thread>

namespace peers {
namespace {

constexpr char kCr = '\r';
// The select character of a station: its identifier with bit 0x10 set.
constexpr char kSelectBit = 0x10;

std::string C(char c) { return std::string(1, c); }

// On the polled network the check character covers the block from its STX.
char NetworkCheck(const std::string& block) {
    // The caller passes STX through ETX inclusive: STX, "A", ETX gives 0x02 ^ 0x41 ^ 0x03 = 0x40.
    char x = 0;
    for (const char c : block) x = static_cast<char>(x ^ c);
    return x;
}

}  // namespace

PolledProc42Host::PolledProc42Host(char station) : station_(station) {}

void PolledProc42Host::Script(const std::vector<std::string>& actions) {
    std::lock_guard<std::mutex> g(mu_);
    for (const std::string& a : actions) script_.push_back(a);
}

std::vector<Proc42Request> PolledProc42Host::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

std::string PolledProc42Host::Controls() {
    std::lock_guard<std::mutex> g(mu_);
    // Bytes that arrive while the host is still Asleep are not recorded here.
    return controls_;
}

int PolledProc42Host::BadFrames() {
    std::lock_guard<std::mutex> g(mu_);
    return bad_;
}

void PolledProc42Host::Pause() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(turnaroundMs_));
}

std::string PolledProc42Host::Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> g(mu_);
    // Station "A" (0x41) is selected as "Q" (0x51).
    const std::string select(1, static_cast<char>(station_ | kSelectBit));
    std::string out;
    for (const char c : bytes) {
        switch (state_) {
            case State::Asleep:
                // The station's wake-up ends with CR: the network answers,
                // polls it once (a first poll is never answered with a
                // send) and then polls it for its block.
                if (c == kCr) {
                    out += C(kEnq) + C(kEot) + C(station_) + C(kEot) + C(station_) + C(kEnq);
                    state_ = State::Polled;
                }
                break;
            case State::Polled: {
                const FrameReader::Event e = reader_.Feed(c);
                if (e == FrameReader::Event::Outside) {
                    controls_ += c;
                    break;
                }
                if (e == FrameReader::Event::Dropped) {
                    ++bad_;
                    break;
                }
                if (e != FrameReader::Event::Frame) break;
                Proc42Request r = Proc42Host::Parse(reader_.Text());
                r.checkOk = reader_.CheckOk();
                requests_.push_back(r);
                // The state stays Polled after a NAK, so a repeated block is read as a new
                // request, and no scripted action has been used up.
                if (!r.checkOk) {
                    ++bad_;
                    out += C(kNak);
                    break;
                }
                std::string action = "fixed-approve:000001";
                if (!script_.empty()) {
                    action = script_.front();
                    script_.pop_front();
                }
                // The scripted action is already taken by now, so a deviating request consumes it,
                // and the decline replaces even "silent".
                if (Proc42Host::Check(r, "request " + std::to_string(requests_.size()),
                                      deviations_) > 0)
                    action = "fixed-decline:1";
                if (action == "silent") {
                    state_ = State::Done;
                    break;
                }
                answer_ = Proc42Host::Answer(action, r);
                // Output leaves only when Feed returns, so sleeping here delays the select
                // sequence.
                Pause();
                out += C(kEot) + select + C(kEnq);
                state_ = State::Selecting;
                break;
            }
            case State::Selecting:
                controls_ += c;
                // Anything but ACK is just logged, and the answer keeps waiting.
                if (c == kAck) {
                    const std::string block = C(kStx) + answer_ + C(kEtx);
                    out += select + block + C(NetworkCheck(block));
                    state_ = State::Done;
                }
                break;
            case State::Done:
                controls_ += c;
                break;
        }
    }
    return out;
}

}  // namespace peers
