// The library's log: failures of port set-up and reads, one line each, in
// "nvxapi.log" of the current directory ($NVX_PINPAD_LOG names another
// file). Lines hold our own texts, numbers and port names only, never an
// account, a track or a PIN block.
#pragma once
#include <string>

namespace nvxapi {

void LibraryLog(const std::string& line);

// Overwrites the bytes before the text is released, so that a swipe or a
// PIN block does not linger in freed memory.
void WipeText(std::string& text);

}  // namespace nvxapi
