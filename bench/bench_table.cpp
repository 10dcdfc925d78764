/*
 * Collects benchmark rows and prints them as one aligned table, and supplies the timing and set-up
 * helpers that produce the figures. Headings, rows and notes share one list in the order they were
 * added, and nothing is printed until Print walks it. Timings come either from calls inside this
 * process or from an outside program run to its end, and both are reduced to a median. A figure
 * below 0 means "none" throughout: the helpers return -1 on failure, and the table shows it as a
 * dash without a ratio.
 */
#include "bench_table.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace bench {

namespace {

// Takes a copy, so the caller's order is kept. An even count averages the middle two: 1, 2, 4, 9
// gives 3.
double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::string Figure(double v) {
    char buf[32];
    if (v < 0) return "-";
    if (v < 10)
        std::snprintf(buf, sizeof buf, "%.3f", v);
    else if (v < 1000)
        std::snprintf(buf, sizeof buf, "%.1f", v);
    else
        std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

}  // namespace

void Table::Section(const std::string& title, Better better) { lines_.push_back({true, false, better, title, {}}); }
// Each line copies the direction of the line before it, so a heading's choice carries down through
// rows and notes to the next heading. Rows added before any heading count as times.
void Table::Add(const Row& row) {
    const Better better = lines_.empty() ? Better::Lower : lines_.back().better;
    lines_.push_back({false, false, better, {}, row});
}
void Table::Note(const std::string& text) {
    const Better better = lines_.empty() ? Better::Lower : lines_.back().better;
    lines_.push_back({false, true, better, text, {}});
}

void Table::Print() const {
    // The measurement column is as wide as its longest row, so that every
    // figure and ratio stands in its column.
    int width = 50;
    for (const Line& l : lines_)
        if (!l.heading && !l.note) width = std::max(width, static_cast<int>(l.row.what.size()));
    // Rows are indented by two spaces, so the heading's first column is two wider to keep the
    // others in line.
    std::printf("%-*s %12s %12s  %-24s %s\n", width + 2, "measurement", "ours", "beside", "beside is",
                "ratio");
    for (const Line& l : lines_) {
        if (l.heading) {
            std::printf("\n%s\n", l.text.c_str());
            continue;
        }
        if (l.note) {
            std::printf("  (%s)\n", l.text.c_str());
            continue;
        }
        const Row& r = l.row;
        std::string ratio;
        // Leaves the ratio blank when a figure is missing, and keeps both divisions below away
        // from zero.
        if (r.beside > 0 && r.ours > 0) {
            char buf[64];
            const double q = r.ours / r.beside;
            // A time below the other, or a rate above it, is that many times
            // faster; the other way round, that many times slower.
            const double faster = l.better == Better::Lower ? 1 / q : q;
            // With 2 ours and 8 beside, q is 0.25: times print "0.25x (4.0 times faster)", rates
            // "0.25x (4.0 times slower)".
            if (faster >= 1)
                std::snprintf(buf, sizeof buf, "%.2fx (%.1f times faster)", q, faster);
            else
                std::snprintf(buf, sizeof buf, "%.2fx (%.1f times slower)", q, 1 / faster);
            ratio = buf;
        }
        std::printf("  %-*s %12s %12s  %-24s %s\n", width, r.what.c_str(), Figure(r.ours).c_str(),
                    Figure(r.beside).c_str(), r.besideIs.c_str(), ratio.c_str());
    }
    std::fflush(stdout);
}

// Iterations must be at least 1, as the round's time is divided by it. Raise it for bodies too
// short for the clock to resolve singly.
double MedianMicros(int rounds, int iterations, const std::function<void()>& body) {
    std::vector<double> per;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i) body();
        const auto t1 = std::chrono::steady_clock::now();
        per.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / iterations);
    }
    return Median(per);
}

double MedianRunMicros(int rounds, const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers refer to argv's own strings, which must outlive the runs; the list ends with a
    // null pointer, as posix_spawnp requires.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<double> per;
    for (int r = 0; r < rounds; ++r) {
        // The output goes to a pipe that is read to its end, never to
        // /dev/null: GNU grep, seeing its output thrown away, stops at its
        // first match and would be timed for reading one line.
        int out[2];
        if (pipe(out) != 0) return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        const auto t0 = std::chrono::steady_clock::now();
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // While this process holds a write end, the read loop below would never see the end of the
        // output.
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            return -1;
        }
        char buf[65536];
        while (read(out[0], buf, sizeof buf) > 0) {
        }
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        const auto t1 = std::chrono::steady_clock::now();
        // An exit status above 1 covers grep's own errors and the 127 of a program that could not
        // be started after the spawn returned.
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;  // grep -c: 1 when none
        per.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    return Median(per);
}

// The child sends a count and then the raw doubles through a pipe. A failed pipe or fork, or a
// child that ends early, gives an empty vector, so callers must check the size.
std::vector<double> InChild(const std::function<std::vector<double>()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::vector<double> figures = work();
        const size_t n = figures.size();
        if (write(fds[1], &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(1);
        if (n && write(fds[1], figures.data(), n * sizeof(double)) !=
                     static_cast<ssize_t>(n * sizeof(double)))
            _exit(1);
        // _exit skips the parent's inherited exit handlers but also the stdio flush, so buffered
        // output is written out here first.
        std::fflush(nullptr);
        _exit(0);
    }
    close(fds[1]);
    std::vector<double> figures;
    size_t n = 0;
    // The bound keeps a senseless count from driving the resize.
    if (pid > 0 && read(fds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n) && n < 1000) {
        figures.resize(n);
        size_t got = 0;
        // A pipe may hand over the doubles in pieces; a result cut short is discarded whole below.
        while (got < n * sizeof(double)) {
            const ssize_t r = read(fds[0], reinterpret_cast<char*>(figures.data()) + got,
                                   n * sizeof(double) - got);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        if (got != n * sizeof(double)) figures.clear();
    }
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return figures;
}

std::string ScratchDirectory(const std::string& name) {
    // The engine's switch character "-" would end a directory named with
    // -E: a temporary directory whose path holds one is not used.
    const char* tmp = std::getenv("TMPDIR");
    const std::string base =
        tmp && *tmp && std::string(tmp).find('-') == std::string::npos ? tmp : "/tmp";
    std::string pattern = base + "/nvx_bench_" + name + "_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return std::string();
    return buf.data();
}

std::string DemonstrationDirectory() {
    // The switch character "-" ends a switch value: the name has none.
    const std::string dir = ScratchDirectory("demo");
    namespace fs = std::filesystem;
    // Copies the contents of both directories into the same place; demo comes second, so its files
    // replace those of the same name from data.
    for (const char* part : {"data", "demo"})
        fs::copy(std::string(NVX_SOURCE_DIR) + "/" + part, dir,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return dir;
}

}  // namespace bench
