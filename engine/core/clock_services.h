// Ticks, waits, the key poll and the date and time texts. Time is counted in
// ticks of 1/18.2 second on the platform clock, so a test that installs a
// platform::ManualClock runs every wait at once.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace nvx {

constexpr int32_t kEscKey = 27;

// Ticks since the process started: elapsed milliseconds * 182 / 10000.
int32_t TimerTicks();
// Waits until n ticks have passed and returns the tick count then; sleeps in
// short slices of the platform clock instead of spinning.
int32_t WaitTicks(int32_t n);
// Sleeps n times 55 ms.
void SleepTicks(int32_t n);
// An empty v first receives the current tick count as digits; the result is
// the distance in ticks between now and v.
int32_t ElapsedTicks(std::string& v);
// The engine has no window message queue on this platform: status texts go
// to the caller synchronously and nothing waits to be delivered, so there is
// nothing to look at. Kept so that every wait has its one place to let the
// caller's messages through.
void PeekEngineMessages();
// 27 (ESC) while the caller's cancel flag is set, else 0.
int32_t PollCancelKey();
// The engine's keyboard read: the cancel flag, or keys played back from (or
// recorded into) the key file. k: empty, one character, or NUL + character.
void ReadKeyText(std::string& k, int32_t& m);

// The caller's cancel request, set from any thread (D32NXCancel) and read
// without a lock by the waits of the request's thread.
bool CancelRequested();
void SetCancelRequested(bool on);
const std::atomic<bool>* CancelFlag();

// Local date as MM-DD-YYYY and time as HH:MM:SS.
std::string DateText();
std::string TimeText();
// The engine never sets the system clock: a valid request is logged and
// refused (0); wrong text lengths give -1.
int32_t SetLocalDateTime(const std::string& d, const std::string& t);
int32_t SetDateText(const std::string& d);
int32_t SetTimeText(const std::string& t);

}  // namespace nvx
