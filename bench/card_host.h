// The ISO 8583 card host of the tests (tests/peers/iso8583/host.js) as a
// child process of the benchmark, with the helpers of the sections that talk
// to it.
#pragma once
#include <sys/types.h>

#include <string>

namespace bench {

// How the card host ends an exchange once the engine acknowledged its
// answer: with an EOT, by closing the connection, or not at all (no EOT, the
// connection kept open, as ISO 8583 hosts on TCP do).
enum class HostEnd { SendsEot, Closes, KeepsOpen };

// The card host, approving every request; its port, or 0.
struct CardHost {
    pid_t pid = -1;
    int port = 0;
    bool Start(const std::string& log, HostEnd end = HostEnd::SendsEot);
    ~CardHost();
};

// One request line through D32NXProcess; its answer.
std::string Send(const std::string& line);
// Points line 10 of the settings (the host link) at the port.
bool LinkTo(const std::string& dir, int port);
// The bytes of the last request the card host logged; empty when none.
std::string LastRequest(const std::string& log);
// One exchange of a bare client: connect, send, the framed reply, ACK, then
// the host's EOT, the end of the connection, or (from a host that keeps it
// open) nothing more; close. False when the host did not answer so.
bool BareExchange(int port, const std::string& message, HostEnd end = HostEnd::SendsEot);
// What the engine keeps of an approved request, done bare in dir: a record
// line of `recordBytes` appended to a file and flushed (fsync), then each of
// `counters` small counter files written over in place and flushed
// (fdatasync). False when a write failed.
bool BareFlushedRecord(const std::string& dir, size_t recordBytes, int counters);

}  // namespace bench
