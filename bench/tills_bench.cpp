// Tills selling at once on one working directory: each till a process of its
// own with its engine started by "I1" on the directory, every sale an
// approved swiped sale through D32NXProcess against the ISO 8583 card host
// of the tests (tests/peers/iso8583/host.js) on loopback TCP. Four tills
// that sell the same number of sales each at one moment, beside one till
// that sells them alone: the sales of one program wait for the others' only
// where they share a file (the batch, the counters), so the ratio says how
// well the waits for those files give way. On the disk and in memory
// (tmpfs), where a flush costs nothing and the waits are all that is left.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_table.h"
#include "card_host.h"

namespace bench {

namespace {

constexpr int kTills = 4;
constexpr int kSalesEach = 40;
constexpr int kRounds = 3;

using Steady = std::chrono::steady_clock;

const char* const kSale =
    "\"C1\",\"4111111111111111\",\"4912%B4111111111111111^DOE/JOHN^4912101000000000777?;"
    "4111111111111111=49121010000000000888?\",\"75.00\"";

// Starts `tills` programs on dir, lets them sell kSalesEach sales each at
// one moment and waits for them all: the milliseconds from the moment to
// the last one's end; -1 when a till failed (a start or a sale not
// approved).
double Round(const std::string& dir, int tills) {
    int go[2];
    if (::pipe(go) != 0) return -1;
    std::vector<std::pair<pid_t, int>> children;
    for (int t = 0; t < tills; ++t) {
        int said[2];
        if (::pipe(said) != 0) break;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            ::close(said[0]);
            bool ok = ::chdir(dir.c_str()) == 0 && Send("\"I1\",\"-E" + dir + "\"").empty();
            // The first sale of a program opens what it keeps open.
            ok = ok && Send(kSale).rfind('Y', 0) == 0;
            (void)!::write(said[1], ok ? "R" : "F", 1);
            char b = 0;
            (void)!::read(go[0], &b, 1);  // the test closes it: all sell
            for (int s = 0; ok && s < kSalesEach; ++s) ok = Send(kSale).rfind('Y', 0) == 0;
            (void)!::write(said[1], ok ? "D" : "F", 1);
            ::_exit(ok ? 0 : 1);
        }
        ::close(said[1]);
        if (pid < 0) {
            ::close(said[0]);
            break;
        }
        children.emplace_back(pid, said[0]);
    }
    ::close(go[0]);
    bool ok = static_cast<int>(children.size()) == tills;
    for (const auto& [pid, fd] : children) {
        char c = 0;
        ok = ok && ::read(fd, &c, 1) == 1 && c == 'R';
    }
    const auto t0 = Steady::now();
    ::close(go[1]);
    for (const auto& [pid, fd] : children) {
        char c = 0;
        ok = ok && ::read(fd, &c, 1) == 1 && c == 'D';
        ::close(fd);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const double ms = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
    return ok ? ms : -1;
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void TillRows(Table& table, const std::string& where) {
    const std::string dir = DemonstrationDirectory();
    CardHost host;
    if (dir.empty() || !host.Start(dir + "/host.log") || !LinkTo(dir, host.port)) {
        table.Note("tills" + where + ": the card host did not run (node, tests/peers/iso8583)");
        std::filesystem::remove_all(dir);
        return;
    }
    std::vector<double> one, four;
    for (int r = 0; r < kRounds; ++r) {
        one.push_back(Round(dir, 1));
        four.push_back(Round(dir, kTills));
    }
    const bool failed = std::find(one.begin(), one.end(), -1.0) != one.end() ||
                        std::find(four.begin(), four.end(), -1.0) != four.end();
    if (failed) {
        table.Note("tills" + where + ": a till's start or sale failed");
    } else {
        table.Add({std::to_string(kTills) + " tills at once, " + std::to_string(kSalesEach) +
                       " sales each" + where,
                   Median(four), Median(one),
                   "one till alone, " + std::to_string(kSalesEach) + " sales"});
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

void TillsSection(Table& table) {
    table.Section("Tills selling at once on one working directory (milliseconds per round)");
    TillRows(table, "");
    struct stat shm {};
    if (::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode)) {
        const char* was = std::getenv("TMPDIR");
        const std::string kept = was ? was : "";
        ::setenv("TMPDIR", "/dev/shm", 1);
        TillRows(table, ", in memory (tmpfs)");
        if (was)
            ::setenv("TMPDIR", kept.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
}

}  // namespace bench
