// The ISO 8583 card host of the tests (tests/peers/iso8583/host.js) as a
// child process of the benchmark, with the helpers of the sections that talk
// to it.
#pragma once
#include <sys/types.h>

#include <string>

namespace bench {

// The card host, approving every request; its port, or 0. With closing, it
// ends the connection when the engine acknowledged its answer, sending no
// EOT.
struct CardHost {
    pid_t pid = -1;
    int port = 0;
    bool Start(const std::string& log, bool closing = false);
    ~CardHost();
};

// One request line through D32NXProcess; its answer.
std::string Send(const std::string& line);
// Points line 10 of the settings (the host link) at the port.
bool LinkTo(const std::string& dir, int port);
// The bytes of the last request the card host logged; empty when none.
std::string LastRequest(const std::string& log);
// One exchange of a bare client: connect, send, the framed reply, ACK, the
// host's EOT (or, from a closing host, the end of the connection), close.
// False when the host did not answer so.
bool BareExchange(int port, const std::string& message, bool closing = false);

}  // namespace bench
