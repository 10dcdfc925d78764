#include "comms/link_log.h"

#include <deque>

#include "core/card_masking.h"
#include "core/engine_reset.h"

namespace nvx {
namespace {

constexpr size_t kKeptLines = 256;

struct LinkLogState {
    std::deque<std::string> lines;
    int errorCode = 0;
    void reset() { *this = LinkLogState{}; }
};

LinkLogState& State() {
    static LinkLogState s;
    return s;
}

void ResetLinkLog() { State().reset(); }
NVX_REGISTER_RESET(ResetLinkLog);

}  // namespace

void LinkLog(const std::string& line) {
    auto& s = State();
    s.lines.push_back(MaskCardNumbers(line));
    while (s.lines.size() > kKeptLines) s.lines.pop_front();
}

std::vector<std::string> RecentLinkLog() {
    auto& s = State();
    return {s.lines.begin(), s.lines.end()};
}

void SetLinkErrorCode(int code) { State().errorCode = code; }

int TakeLinkErrorCode() {
    int c = State().errorCode;
    State().errorCode = 0;
    return c;
}

int PeekLinkErrorCode() { return State().errorCode; }

}  // namespace nvx

namespace nvx {

// Until the message table is loaded here every number reads as missing,
// which the table itself answers with "msg#" and the number.
std::string LinkMessageText(int number) { return "msg# " + std::to_string(number); }

void LinkShowStatus(const std::string& text) { LinkLog(text); }

}  // namespace nvx
