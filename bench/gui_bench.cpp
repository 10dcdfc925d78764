// norvalex's start-up to its main window shown and mapped, offscreen (and,
// where DISPLAY names one, on that display), on fresh copies of the
// demonstration directory, beside the part of it that the engine's
// initialisation took ("I1" and the options, through the program's wrapper,
// timed inside the same start-up) and the part its other requests took;
// and the initialisation beside the same lines handed to the engine
// directly on copies of the same directory. Each
// figure is the median of rounds, each round a process of its own (the
// child program nvx_bench_gui_startup).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench_table.h"

namespace bench {

namespace {

constexpr int kRounds = 7;

struct ChildRun {
    bool ok = false;
    double ms = 0;
    double engineMs = -1;  // the engine's initialisation inside a start-up
    double otherMs = -1;   // the start-up's other engine requests
    std::string line;
};

// The child on a fresh demonstration copy with a profile and runtime
// directory of its own; offscreen, or on the display that display names.
ChildRun RunChild(const char* mode, const std::string& display = std::string()) {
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
        if (display.empty()) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else {
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("DISPLAY", display.c_str(), 1);
        }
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
    double ms = 0, engineMs = -1, otherMs = -1;
    run.ok = std::sscanf(run.line.c_str(), "ok %lf %lf %lf", &ms, &engineMs, &otherMs) >= 1;
    run.ms = ms;
    run.engineMs = engineMs;
    run.otherMs = otherMs;
    for (const std::string& d : {dir, config, runtime}) fs::remove_all(d);
    return run;
}

double MedianOf(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The medians of the rounds: the run's time, and the engine's times inside
// it where the run reports them; -1 with the first failure's line.
struct Medians {
    double run = -1;
    double engine = -1;
    double other = -1;
};
Medians Median(const char* mode, std::string& failure, const std::string& display = std::string()) {
    std::vector<double> times, engine, other;
    for (int r = 0; r < kRounds; ++r) {
        const ChildRun run = RunChild(mode, display);
        if (!run.ok) {
            failure = run.line.empty() ? "no answer from the run" : run.line;
            return {};
        }
        times.push_back(run.ms);
        if (run.engineMs >= 0) engine.push_back(run.engineMs);
        if (run.otherMs >= 0) other.push_back(run.otherMs);
    }
    return {MedianOf(times), MedianOf(engine), MedianOf(other)};
}

}  // namespace

void GuiSection(Table& table) {
    table.Section("norvalex start-up, offscreen, fresh demonstration copies (milliseconds)");
    std::string engineFailure, startFailure, displayFailure;
    const double direct = Median("--engine", engineFailure).run;
    const Medians start = Median("--start", startFailure);
    // The rows of the start-up come from the same runs: the engine's parts
    // are timed inside the start-up that holds them.
    if (start.run >= 0)
        table.Add({"start-up to the main window shown and mapped", start.run, start.engine,
                   "its engine I1 and options"});
    if (start.engine >= 0)
        table.Add({"engine I1 and options through the wrapper", start.engine, direct,
                   "same lines, engine alone"});
    else if (direct >= 0)
        table.Add({"engine I1 and options, engine alone", direct, -1, ""});
    if (start.other >= 0)
        table.Add({"  its other engine requests (setup values, paths, card types)", start.other,
                   -1, ""});
    // On a display the window is mapped when its server says so; offscreen
    // it is at once.
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        const Medians mapped = Median("--start", displayFailure, display);
        if (mapped.run >= 0)
            table.Add({std::string("the same on the display ") + display, mapped.run, start.run,
                       "offscreen"});
        if (!displayFailure.empty())
            table.Note(std::string("the start-up on ") + display + " did not map its window: " +
                       displayFailure);
    }
    if (!engineFailure.empty()) table.Note("the engine did not start: " + engineFailure);
    if (!startFailure.empty())
        table.Note("the start-up did not reach its main window: " + startFailure);
}

}  // namespace bench
