// The exchange with an outside communications program through files, used
// when the setup hands the host traffic to such a program (slot 279): the
// request goes into the request file named by slot 242 (written beside it
// under a unique name and put in place once whole and on the disk), the
// answer is read from the answer file named by slot 243.
#pragma once
#include <cstdint>

namespace nvx {

inline constexpr int32_t kFileExchangeRaw = 99;

// mode: kFileExchangeRaw passes the message text of slot 27 and gets one
// answer line back (mode comes back unchanged); any other value exchanges
// the current request record and carries the approval flag in and out (-1
// approved, 0 not). After a failure mode is 0. status: 0, or -1 when no
// usable answer came (the request file is then withdrawn). Slot 27 receives
// the answer text, slot 48 the status text, slot 212 the answer format used.
void FileHostExchange(int32_t& mode, int32_t& status);

}  // namespace nvx
