// The ISO 8583 card host of tests/peers/iso8583/host.js, started as a child
// process on a loopback port, and what it logged of each request it read.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace peers {

struct IsoHostOptions {
    std::string dialect = "default";  // default, packed, mnov-n3, mnov-an12, packed-g, packed-h
    int header = -1;                  // header length; -1 the dialect's own
    std::string in = "raw";           // raw, amp, amp-len, stx-etx, stx-status
    std::string out;                  // stx-etx or raw; empty: the dialect's own
    std::vector<std::string> actions = {"approve"};
    bool control = false;  // the host takes commands (Tell)
    // The actions for reversals (x4xx) in turn; none: they take their turn
    // among the actions.
    std::vector<std::string> reversals = {};
    // "SEED:LATE:DROP:SILENT[:MS]": answers late, lost with the line or never
    // sent, in hundreds, the same for the same seed (host.js says how).
    std::string trouble = {};
    // The file of the host's ledger: what it holds after each request.
    std::string ledger = {};
};

// One request as the host read it.
struct IsoHostRequest {
    int n = 0;
    std::string check;  // "ok", or what its decoders found wrong
    std::string header;
    std::string mti;
    std::string action;
    std::string status;   // the status character of an "stx-status" frame
    bool held = false;    // its answer was held back (a "hold" command)
    std::string trouble;  // "late:MS", "drop", "silent" or empty
    std::map<int, std::string> fields;
    std::string raw;  // the log line
};

class IsoHost {
  public:
    // Empty when the host's npm package is installed (by the install
    // step); otherwise what is missing.
    static std::string Missing();

    // Starts the host; logPath receives its log. closing, when given
    // (after-answer, after-ack), is when the host ends the connection instead
    // of sending an EOT; "never" sends no EOT and keeps the connection open.
    IsoHost(const IsoHostOptions& options, const std::string& logPath,
            const std::string& closing = "");
    ~IsoHost();
    IsoHost(const IsoHost&) = delete;
    IsoHost& operator=(const IsoHost&) = delete;

    bool Running() const { return port_ > 0; }
    int port() const { return port_; }
    // The requests logged so far.
    std::vector<IsoHostRequest> Requests() const;
    // Waits until the host has logged at least `count` requests, woken by
    // the log's own changes; false when `seconds` pass first.
    bool AwaitRequests(size_t count, int seconds) const;
    // A command line for a host started with control (host.js says which);
    // false when it could not be written.
    bool Tell(const std::string& command);
    const std::string& LogPath() const { return logPath_; }
    void Stop();

  private:
    std::string logPath_;
    int control_ = -1;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The directory of host.js.
std::string IsoHostDirectory();

}  // namespace peers
