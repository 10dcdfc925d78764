// The authorization round trip of a sale against the ISO 8583 card host of
// the tests (tests/peers/iso8583/host.js) on loopback TCP: D32NXProcess of a
// swiped sale of the demonstration's merchant (processor "^", definition
// letter A) in live mode, beside the card host's own round trip for the same
// bytes: a bare client that sends the message the engine sent and takes the
// reply as the engine's line does (the framed reply, ACK, the host's EOT).
// The difference is the engine's own time per sale. A second bare client
// also keeps what the engine keeps of the sale on the same disk (a line of
// its journal appended and flushed before the message goes, then a record
// appended and three counter writes, each flushed), so that the disk's part
// of a sale stands on both sides; the flushes per sale of each side are
// counted (every fsync and fdatasync of the program) and are the same. It
// runs three times:
// with a host that sends its EOT after the ACK, with one that closes the
// connection instead, and with one that does neither and keeps the
// connection open, as ISO 8583 hosts on TCP do.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_table.h"
#include "card_host.h"
#include "flush_count.h"
#include "nvxdll32.h"
#include "platform/clock.h"
#include "platform/socket_wait.h"

namespace bench {

namespace {

constexpr int kWarmUp = 3;
constexpr int kSales = 31;
// About the length of the sale's batch record (main line and extension),
// and of its line in the journal.
constexpr size_t kRecordBytes = 420;
constexpr size_t kJournalLineBytes = 200;

using Steady = std::chrono::steady_clock;

double Micros(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

double MedianOf(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The system clock, adding up the sleeps the engine asks of it: the pauses
// by which the session paces its line. Its waits on the socket block as the
// system clock's do and are no pause.
class SleepCountingClock : public platform::Clock, public platform::DescriptorWaits {
  public:
    explicit SleepCountingClock(platform::Clock& real) : real_(real) {}
    int64_t MonotonicMs() override { return real_.MonotonicMs(); }
    int64_t WallSeconds() override { return real_.WallSeconds(); }
    void SleepMs(int64_t ms) override {
        const auto t0 = Steady::now();
        real_.SleepMs(ms);
        slept += Micros(t0, Steady::now());
    }
    bool WaitReadable(int fd, int64_t ms) override { return platform::PollReadable(fd, ms); }
    double slept = 0;  // microseconds

  private:
    platform::Clock& real_;
};

// The figures of one run: the engine's median per sale, the bare client's,
// the pauses, the bare client that keeps what the engine keeps, the flushes
// per sale of the engine and of that bare client, and the first letters of
// the last answer (as character codes).
std::vector<double> RoundTrips(HostEnd end) {
    const std::string dir = DemonstrationDirectory();
    CardHost host;
    // The engine writes its link's debug file into the current directory.
    if (dir.empty() || ::chdir(dir.c_str()) != 0 || !host.Start(dir + "/host.log", end) ||
        !LinkTo(dir, host.port))
        return {};
    if (!Send("\"I1\",\"-E" + dir + "\"").empty()) return {};
    // Above the floor limit, with a card that stays valid for years.
    const std::string sale =
        "\"C1\",\"4111111111111111\",\"4912%B4111111111111111^DOE/JOHN^4912101000000000777?;"
        "4111111111111111=49121010000000000888?\",\"75.00\"";
    std::string answer;
    for (int i = 0; i < kWarmUp; ++i) answer = Send(sale);
    const std::string message = LastRequest(dir + "/host.log");
    if (message.empty()) return {};
    // The engine keeps an approved sale before it answers: the message in
    // its journal before it goes, then the batch record, the record counter
    // and the message counter twice (its number, then the reply it keeps),
    // each flushed. The bare client that does the same on the same disk.
    // Each round has a sale of each kind, so that a disk others share flushes
    // at the same pace for all three.
    std::vector<double> engine, paced, bare, kept;
    SleepCountingClock counting(platform::GetClock());
    platform::SetClock(&counting);
    long engineFlushes = 0, bareFlushes = 0;
    for (int i = 0; i < kSales; ++i) {
        counting.slept = 0;
        long from = FlushCount();
        auto t0 = Steady::now();
        answer = Send(sale);
        engine.push_back(Micros(t0, Steady::now()));
        engineFlushes += FlushCount() - from;
        paced.push_back(counting.slept);
        t0 = Steady::now();
        if (!BareExchange(host.port, message, end)) return {};
        bare.push_back(Micros(t0, Steady::now()));
        from = FlushCount();
        t0 = Steady::now();
        if (!BareFlushedRecord(dir, kJournalLineBytes, 0) ||
            !BareExchange(host.port, message, end) || !BareFlushedRecord(dir, kRecordBytes, 3))
            return {};
        kept.push_back(Micros(t0, Steady::now()));
        bareFlushes += FlushCount() - from;
    }
    std::vector<double> out = {MedianOf(engine),
                               MedianOf(bare),
                               MedianOf(paced),
                               MedianOf(kept),
                               static_cast<double>(engineFlushes) / kSales,
                               static_cast<double>(bareFlushes) / kSales};
    for (char c : answer.substr(0, 30)) out.push_back(static_cast<unsigned char>(c));
    std::filesystem::remove_all(dir);
    return out;
}

}  // namespace

void HostSection(Table& table) {
    table.Section("Authorization round trip over loopback TCP (microseconds per sale)");
    for (const HostEnd end : {HostEnd::SendsEot, HostEnd::Closes, HostEnd::KeepsOpen}) {
        const std::vector<double> f = InChild([end] { return RoundTrips(end); });
        const std::string host = end == HostEnd::SendsEot ? "host sends EOT"
                                 : end == HostEnd::Closes ? "host closes, no EOT"
                                                          : "host keeps the line open";
        if (f.size() < 6) {
            table.Note(host +
                       ": the card host or the engine did not run (node, tests/peers/iso8583)");
            continue;
        }
        table.Add(
            {"approved sale through D32NXProcess, " + host, f[0], f[1], "bare client, same bytes"});
        table.Add({"  the same sale", f[0], f[3],
                   "bare, + journal line, record, 3 counter writes flushed"});
        table.Add({"  flushes per sale (a count)", f[4], f[5], "the same bare client's"});
        table.Add({"  the engine's own time per sale, beyond the exchange and the flushes",
                   f[0] - f[3], -1, ""});
        table.Add({"  of it, the pauses that pace the line", f[2], -1, ""});
        std::string answer;
        for (size_t i = 6; i < f.size(); ++i) answer += static_cast<char>(f[i]);
        table.Note(host + ": the sale answered: " + answer);
    }
}

}  // namespace bench
