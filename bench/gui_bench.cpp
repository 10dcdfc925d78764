// norvalex's start-up to its shown main window, offscreen, on fresh copies
// of the demonstration directory, beside the engine's own initialisation
// ("I1" and the options, sent as the start-up sends them, which the start-up
// contains) on copies of the same directory. Each figure is the median of rounds, each round a process
// of its own (the child program nvx_bench_gui_startup).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_table.h"

namespace bench {

namespace {

constexpr int kRounds = 7;

struct ChildRun {
    bool ok = false;
    double ms = 0;
    std::string line;
};

// The child on a fresh demonstration copy with a profile and runtime
// directory of its own.
ChildRun RunChild(const char* mode) {
    namespace fs = std::filesystem;
    const std::string dir = DemonstrationDirectory();
    const std::string config = ScratchDirectory("config");
    const std::string runtime = ScratchDirectory("runtime");
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(NVX_GUIDBASE, dir + "/guidbase.db", fs::copy_options::overwrite_existing);
    ChildRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        execl(NVX_GUI_STARTUP_PROGRAM, NVX_GUI_STARTUP_PROGRAM, mode, dir.c_str(), nullptr);
        _exit(127);
    }
    close(fds[1]);
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        run.line.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    while (!run.line.empty() && (run.line.back() == '\n' || run.line.back() == '\r'))
        run.line.pop_back();
    double ms = 0;
    run.ok = std::sscanf(run.line.c_str(), "ok %lf", &ms) == 1;
    run.ms = ms;
    for (const std::string& d : {dir, config, runtime}) fs::remove_all(d);
    return run;
}

// The median of the rounds, or -1 with the first failure's line.
double Median(const char* mode, std::string& failure) {
    std::vector<double> times;
    for (int r = 0; r < kRounds; ++r) {
        const ChildRun run = RunChild(mode);
        if (!run.ok) {
            failure = run.line.empty() ? "no answer from the run" : run.line;
            return -1;
        }
        times.push_back(run.ms);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

void GuiSection(Table& table) {
    table.Section("norvalex start-up, offscreen, fresh demonstration copies (milliseconds)");
    std::string engineFailure, startFailure;
    const double engine = Median("--engine", engineFailure);
    const double start = Median("--start", startFailure);
    if (start >= 0)
        table.Add({"start-up to the shown main window", start, engine, "engine I1 and options"});
    if (engine >= 0 && start < 0)
        table.Add({"engine I1 and options through the wrapper", engine, -1, ""});
    if (!engineFailure.empty()) table.Note("the engine did not start: " + engineFailure);
    if (!startFailure.empty())
        table.Note("the start-up did not reach its main window: " + startFailure);
}

}  // namespace bench
