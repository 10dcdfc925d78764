// Two decisions that many modules share: whether to retry after an error,
// and how a failed host exchange's response text is classed.
#pragma once
#include <cstdint>

namespace nvx {

// answer 0: no retry. Without a console (the library's case) the answer is
// always 0 and nothing is shown. A negative code a asks about error -a and
// leaves message 146 with that number in slot 294.
void AskRetry(int32_t a, int32_t flag, int32_t& answer);

// Whether a question put now would reach someone who can answer it: the
// console is on and not suppressed, the PIN pad does not stand for it, and
// its keys come from a key file that still holds keys. A key file that has
// run out answers every later question as a run without the console would,
// so that a played-back session ends instead of waiting for keys that will
// never come.
bool ConsoleCanAnswer();

// Escape/time-out classes of slot 111.
constexpr int32_t kEscCancelled = -1;
constexpr int32_t kEscNone = 0;
constexpr int32_t kEscTimedOut = 1;
constexpr int32_t kEscNoReply = 2;

// c = the class of the response text of slot 27; also stored in slot 111.
void ClassifyEscTimeout(int32_t& c);

}  // namespace nvx
