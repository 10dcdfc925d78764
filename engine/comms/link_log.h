// The one place where the links write to the engine log and set the run-time
// error code. Kept small so that it can follow the engine's shared services
// without touching the callers.
#pragma once
#include <string>
#include <vector>

namespace nvx {

// One line of the engine log from the links (card numbers masked).
void LinkLog(const std::string& line);
// The most recent lines written by LinkLog, oldest first (bounded).
std::vector<std::string> RecentLinkLog();

// The engine's run-time error code, as the port operations set it: 0
// success, -1 failure.
void SetLinkErrorCode(int code);
// Reads the pending code and resets it to 0.
int TakeLinkErrorCode();
// Reads the pending code without resetting it.
int PeekLinkErrorCode();

}  // namespace nvx

namespace nvx {

// Text of an engine message by number (the message table).
std::string LinkMessageText(int number);
// Shows a status text to the caller (status mode -1).
void LinkShowStatus(const std::string& text);

}  // namespace nvx
