// A seven-digit counter that survives restarts in a file of its own (it
// hands out the record keys of stored transactions), and a wait until a time
// of day that shows how long is left.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

inline constexpr int32_t MsgCounterExtension = 493;
inline constexpr int32_t MsgTimeLabel = 11;
// One minute of ticks between two status texts of the countdown.
inline constexpr int32_t kCountdownStepTicks = 1092;

// The next counter value as seven digits; after 9999999 comes 0000001. The
// file (ProgramName + "." + message 493) is rewritten beside and renamed
// over the old one, so that a crash never loses the count. The read, the
// count and the write hold the counter's lock: programs that store records
// in one working directory at once never hand out one value twice. A
// counter that cannot be read or written hands out nothing: false, result
// empty, and the answer (the file and the system's reason) in FileErrorText.
bool NextFileCounter(std::string& result);

// Takes the record key of the record a request will store before its
// message goes out (unless one taken so is still unused): a counter that
// cannot give one refuses the request while nothing has been sent. False as
// NextFileCounter.
bool TakeRecordKeyAhead();

// The record about to be stored gets a record key of its own (slot 126):
// the one taken ahead, else the counter's next. False (slot 126 empty) as
// NextFileCounter.
bool NewRecordKey();

// Returns when the time of day is within two minutes of target (minutes
// after midnight), when a key came (into key) or when the caller cancels
// the request (key then holds ESC).
void CountdownWait(int32_t& target, std::string& key);

}  // namespace nvx
