#include "comms/link_log.h"

#include <deque>

#include "core/card_masking.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/runtime_error.h"

namespace nvx {
namespace {

constexpr size_t kKeptLines = 256;

struct LinkLogState {
    std::deque<std::string> lines;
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
    WriteLog(line);
    while (s.lines.size() > kKeptLines) s.lines.pop_front();
}

std::vector<std::string> RecentLinkLog() {
    auto& s = State();
    return {s.lines.begin(), s.lines.end()};
}

// The port operations report through the engine's one run-time error code.
void SetLinkErrorCode(int code) { SetRuntimeErrorCode(code); }
int TakeLinkErrorCode() { return TakeErrorCode(); }
int PeekLinkErrorCode() { return PendingErrorCode(); }

}  // namespace nvx

namespace nvx {

std::string LinkMessageText(int number) { return MessageText(number); }

// Status mode -1: the text goes to the caller, and to the log so that a
// failed link can be read afterwards.
void LinkShowStatus(const std::string& text) {
    LinkLog(text);
    ShowStatus(text, -1, 0, 0);
}

}  // namespace nvx
