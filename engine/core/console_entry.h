// The engine's pause. The library has no console keyboard, so a wait is a
// timed pause in rounds of about one second; keys (ESC, or CTRL-X in demo
// and training mode) end it early only while the console switch is on.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Mode 0: never read keys; mode 2: skipped in unattended runs; other modes
// read keys while the console is on. limit is in ticks and not changed; key
// receives the key that ended the wait, or nothing.
void WaitKeyOrTimeout(int32_t& limit, std::string& key, int32_t mode);

}  // namespace nvx
