// Between the port layer and the TCP transport only.
#pragma once

namespace nvx {

// Marks (or unmarks) a port entry as holding the TCP connection.
void MarkTcpEntry(int port, bool open);

}  // namespace nvx
