// A till that runs for a long time beside open records of the journal: a
// demonstration directory started by a real "I1", a number of records left
// open by the ISO 8583 card host of the tests (tests/peers/iso8583/host.js)
// dropping the line on every answer (the sales' and their reversals'), then
// many approved sales through D32NXProcess while the host goes on dropping
// every reversal, so that the records stay open the whole run. The run's
// resident size (VmRSS, and its peak VmHWM, of /proc/self/status) is read
// as it goes, with the time and the flushes (fsync, fdatasync) per sale;
// the same run with an empty journal stands beside it.
//
// The sale count is NVX_BENCH_JOURNAL_SALES when it is set, else kSales.
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_table.h"
#include "card_host.h"
#include "comms/host_journal.h"
#include "flush_count.h"

namespace bench {

namespace {

constexpr int kOpenRecords = 400;
// Enough for the heap in use to show a few hundred bytes a sale and for the
// journal to be written again several times, in a minute or two a run; a
// run of days is NVX_BENCH_JOURNAL_SALES=50000 by hand.
constexpr int kSales = 2000;
constexpr int kWarmUp = 50;
// Resident size is read this many times over the run.
constexpr int kSamples = 10;

const std::string kSale =
    "\"C1\",\"4111111111111111\",\"4912%B4111111111111111^DOE/JOHN^4912101000000000777?;"
    "4111111111111111=49121010000000000888?\",\"75.00\"";

int SaleCount() {
    const char* n = std::getenv("NVX_BENCH_JOURNAL_SALES");
    const int count = n ? std::atoi(n) : 0;
    return count > 0 ? count : kSales;
}

// A line of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
double StatusKb(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size());
    return -1;
}

// The card host with its line in trouble: every answer of a sale or a
// reversal dropped with the line until it is told "calm"; reversals are
// dropped always. Its standard input takes the word.
struct TroubledHost {
    pid_t pid = -1;
    int port = 0;
    int control = -1;
    bool Start(bool troubled) {
        int out[2], in[2];
        if (pipe(out) != 0) return false;
        if (pipe(in) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            dup2(in[0], 0);
            for (const int fd : {out[0], out[1], in[0], in[1]}) close(fd);
            const std::string script = std::string(NVX_SOURCE_DIR) + "/tests/peers/iso8583/host.js";
            // Every answer of classes 1, 2, 4 and 5 lost with the line.
            const char* trouble = troubled ? "1:0:100:0" : "1:0:0:0";
            execlp("node", "node", script.c_str(), "--dialect", "default", "--in", "raw", "--log",
                   "/dev/null", "--control", "--trouble", trouble, "--reversal", "drop", "approve",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        close(in[0]);
        control = in[1];
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        if (line.rfind("listening ", 0) == 0) port = std::atoi(line.c_str() + 10);
        return port > 0;
    }
    bool Calm() const { return write(control, "calm\n", 5) == 5; }
    ~TroubledHost() {
        if (control >= 0) close(control);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

size_t OpenRecords() { return nvx::journal::OpenRecords().size(); }

// The bytes the program's heap holds in use (KB): what it allocated and has
// not freed, apart from what the allocator keeps of freed blocks.
double HeapInUseKb() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / 1024;
}

using Steady = std::chrono::steady_clock;

// The figures of one run: resident size and its peak (KB) after the warm-up
// and at the end, the milliseconds and flushes per sale, the records open
// at the start and at the end of the timed sales, the sales approved, then
// at each of kSamples points the resident size, the heap in use and the
// milliseconds per sale since the point before.
std::vector<double> LongRun(int openWanted, int sales) {
    const std::string dir = DemonstrationDirectory();
    TroubledHost host;
    // The engine writes its link's debug file into the current directory.
    if (dir.empty() || ::chdir(dir.c_str()) != 0 || !host.Start(openWanted > 0) ||
        !LinkTo(dir, host.port))
        return {};
    if (!Send("\"I1\",\"-E" + dir + "\"").empty()) return {};
    // Sales whose answers the line loses, each leaving its record open with
    // its reversal unanswered; a bound on them in case the engine keeps none.
    for (int i = 0; i < 4 * openWanted && OpenRecords() < static_cast<size_t>(openWanted); ++i)
        Send(kSale);
    if (openWanted > 0 && !host.Calm()) return {};
    // The host takes its word between two connections: the sales go on
    // until one is approved.
    int approved = 0;
    for (int i = 0; i < kWarmUp || approved == 0; ++i) {
        approved += Send(kSale).rfind('Y', 0) == 0;
        if (i > 10 * kWarmUp) return {};
    }
    const double openAtStart = static_cast<double>(OpenRecords());
    const double rssStart = StatusKb("VmRSS"), hwmStart = StatusKb("VmHWM");
    std::vector<double> samples;
    approved = 0;
    const long flushesFrom = FlushCount();
    const auto t0 = Steady::now();
    const int step = sales / kSamples > 0 ? sales / kSamples : 1;
    auto segment = t0;
    for (int i = 1; i <= sales; ++i) {
        approved += Send(kSale).rfind('Y', 0) == 0;
        if (i % step != 0) continue;
        const auto now = Steady::now();
        samples.push_back(StatusKb("VmRSS"));
        samples.push_back(HeapInUseKb());
        samples.push_back(std::chrono::duration<double, std::milli>(now - segment).count() / step);
        segment = now;
    }
    const double ms = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
    const long flushes = FlushCount() - flushesFrom;
    std::vector<double> out = {rssStart,
                               hwmStart,
                               StatusKb("VmRSS"),
                               StatusKb("VmHWM"),
                               ms / sales,
                               static_cast<double>(flushes) / sales,
                               openAtStart,
                               static_cast<double>(OpenRecords()),
                               static_cast<double>(approved)};
    out.insert(out.end(), samples.begin(), samples.end());
    std::filesystem::remove_all(dir);
    return out;
}

// The points along a run: "resident MB/heap in use MB/ms" each.
std::string Along(const std::vector<double>& f) {
    std::ostringstream text;
    text.precision(3);
    for (size_t i = 9; i + 2 < f.size(); i += 3)
        text << (i > 9 ? " " : "") << f[i] / 1024 << "/" << f[i + 1] / 1024 << "/" << f[i + 2];
    return text.str();
}

}  // namespace

void JournalSection(Table& table) {
    const int sales = SaleCount();
    // NVX_BENCH_JOURNAL_RUN=open or =empty makes one of the two runs alone
    // (a long run by hand, each in a program of its own at once).
    const char* only = std::getenv("NVX_BENCH_JOURNAL_RUN");
    const bool runOpen = !only || std::string(only) != "empty";
    const bool runEmpty = !only || std::string(only) != "open";
    table.Section("A long run of approved sales beside open journal records (" +
                  std::to_string(sales) + " sales through D32NXProcess, ISO 8583 over loopback)");
    std::vector<double> empty, open;
    if (runEmpty) empty = InChild([sales] { return LongRun(0, sales); });
    if (runOpen) open = InChild([sales] { return LongRun(kOpenRecords, sales); });
    if ((runEmpty && empty.size() < 9) || (runOpen && open.size() < 9)) {
        table.Note("the card host or the engine did not run (node, tests/peers/iso8583)");
        return;
    }
    const std::vector<double>& ours = runOpen ? open : empty;
    const bool both = runOpen && runEmpty;
    const std::string beside = both ? "the journal empty" : "";
    const auto row = [&](const std::string& what, size_t i, double scale) {
        table.Add({what, ours[i] / scale, both ? empty[i] / scale : -1, beside});
    };
    row("resident size after the first sales, MB (" +
            (runOpen ? std::to_string(kOpenRecords) + " records open)" : "the journal empty)"),
        0, 1024);
    row("  resident size at the end, MB", 2, 1024);
    row("  its peak at the end (VmHWM), MB", 3, 1024);
    row("  milliseconds per sale", 4, 1);
    row("  flushes per sale (a count)", 5, 1);
    row("  records open at the start (a count)", 6, 1);
    row("  records open at the end (a count)", 7, 1);
    row("  sales approved (a count)", 8, 1);
    if (runOpen)
        table.Note("along the run, resident MB / heap in use MB / ms per sale, records open: " +
                   Along(open));
    if (runEmpty)
        table.Note("along the run, resident MB / heap in use MB / ms per sale, journal empty: " +
                   Along(empty));
}

}  // namespace bench
