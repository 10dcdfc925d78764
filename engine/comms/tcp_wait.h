// Between the TCP transport and the session's waits only.
#pragma once
#include <cstdint>

namespace nvx {

// Whether the host closed (or reset) the connection since it was opened:
// nothing more can come from it.
bool TcpPeerClosed();
// Waits on the connection, through the engine's clock, until it has
// something to read or ms have passed; false at once without a connection.
bool TcpWaitReadable(int64_t ms);

}  // namespace nvx
