// D32NXProcess as a caller sees it: the engine library loaded by name in a
// process of its own, started with "I1" on a demonstration directory, then
// "W2" and a demonstration sale timed with the engine log off and on; and
// "I1" on an open batch of 0, 10,000 and 100,000 records.
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_table.h"
#include "nvxdll32.h"

namespace bench {

namespace {

constexpr int kRounds = 9;
constexpr int kStartRounds = 9;
constexpr int kCalls = 200;

int32_t NoStatus(const char*) { return 0; }

class Engine {
  public:
    bool Load(const std::string& dir) {
        void* handle = ::dlopen(NVX_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        process_ = reinterpret_cast<int32_t (*)(EngineRequest*)>(::dlsym(handle, "D32NXProcess"));
        return process_ != nullptr && ::chdir(dir.c_str()) == 0;
    }
    // The answer; result receives what D32NXProcess returned.
    std::string Call(const std::string& line, int32_t* result = nullptr) {
        EngineRequest rec{};
        rec.request = line.c_str();
        rec.requestLength = static_cast<uint16_t>(line.size());
        std::memset(answer_, 0, sizeof answer_);
        rec.answerBuffer = answer_;
        rec.answerCapacity = sizeof answer_;
        rec.notifyMode = 0;
        rec.notifyTarget = reinterpret_cast<void*>(&NoStatus);
        const int32_t r = process_(&rec);
        if (result) *result = r;
        return answer_;
    }

  private:
    int32_t (*process_)(EngineRequest*) = nullptr;
    char answer_[4096];
};

std::string Start(const std::string& dir, bool log) {
    return "\"I1\",\"-D " + std::string(log ? "-XL " : "") + "-E" + dir + "\"";
}

const char* const kW2 = "\"W2\",\"COM1\"";
// A card that stays valid for years, so the sale goes as far as the engine takes it.
const char* const kSale = "\"C1\",\"4111111111111111\",\"1249\",\"10.00\"";

// Times W2 and the sale in a freshly started engine: two figures, and the
// first letters of the sale's answer (as character codes) after them.
std::vector<double> RoundTrips(const std::string& dir, bool log) {
    Engine engine;
    int32_t result = -1;
    if (!engine.Load(dir)) return {};
    engine.Call(Start(dir, log), &result);
    if (result != 0) return {};
    std::vector<double> out;
    out.push_back(MedianMicros(kRounds, kCalls, [&] { engine.Call(kW2); }));
    out.push_back(MedianMicros(kRounds, kCalls, [&] { engine.Call(kSale); }));
    for (char c : engine.Call(kSale).substr(0, 40)) out.push_back(static_cast<unsigned char>(c));
    return out;
}

// The processor time the process has spent so far, in microseconds (user
// and system: the start reads and writes whole batch files).
double CpuMicros() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

// The medians of kStartRounds starts of the directory, each in a process of
// its own: the time a caller waits and the processor time the start took;
// -1 both when a start failed.
struct StartFigures {
    double wall = -1, cpu = -1;
};
StartFigures MedianStart(const std::string& dir, const std::function<void()>& prepare = {},
                         int rounds = kStartRounds) {
    std::vector<double> walls, cpus;
    for (int r = 0; r < rounds; ++r) {
        if (prepare) prepare();
        const std::vector<double> f = InChild([&] {
            Engine engine;
            if (!engine.Load(dir)) return std::vector<double>{};
            int32_t result = -1;
            const double c0 = CpuMicros();
            const auto t0 = std::chrono::steady_clock::now();
            engine.Call(Start(dir, false), &result);
            const auto t1 = std::chrono::steady_clock::now();
            const double c1 = CpuMicros();
            if (result != 0) return std::vector<double>{};
            return std::vector<double>{std::chrono::duration<double, std::micro>(t1 - t0).count(), c1 - c0};
        });
        if (f.size() < 2) return {};
        walls.push_back(f[0]);
        cpus.push_back(f[1]);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

// The open batch of the directory after one demonstration sale: its path,
// its date line and the sale's record; empty when there is none.
struct OpenBatch {
    std::string path, dateLine, record;
};
OpenBatch SaleInOpenBatch(const std::string& dir) {
    // The open batches of the earlier rounds go: the start makes new ones.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("NORDEMO", 0) == 0 && e.path().extension() == ".000") std::filesystem::remove(e.path());
    }
    InChild([&] {
        Engine engine;
        int32_t result = -1;
        if (!engine.Load(dir)) return std::vector<double>{};
        engine.Call(Start(dir, false), &result);
        engine.Call(kSale);
        return std::vector<double>{0};
    });
    OpenBatch b;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("NORDEMO", 0) != 0 || e.path().extension() != ".000") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string first, rest, line;
        std::getline(in, first);
        while (std::getline(in, line)) rest += line + "\n";
        if (rest.empty()) continue;
        b = {e.path().string(), first, rest};
    }
    return b;
}

// Yesterday's date as the batch's date line has it: "MM-DD-YYYY".
std::string YesterdayLine() {
    const std::time_t t = std::time(nullptr) - 24 * 60 * 60;
    std::tm tm{};
    localtime_r(&t, &tm);
    char line[32];
    std::strftime(line, sizeof line, "\"%m-%d-%Y\"", &tm);
    return line;
}

void WriteOpenBatch(const OpenBatch& b, const std::string& dateLine, long records) {
    std::ofstream out(b.path, std::ios::binary | std::ios::trunc);
    out << dateLine << "\n";
    for (long i = 0; i < records; ++i) out << b.record;
}

// "I1" with 0, 10,000 and 100,000 records in the open batch of today; and
// the first start of a new day, when the automatic settlement goes through
// the batch of the day before (its totals and its rollover) as it must.
void OpenBatchStarts(Table& table, const std::string& dir) {
    const OpenBatch b = SaleInOpenBatch(dir);
    if (b.path.empty()) {
        table.Note("no sale reached the open batch of " + dir);
        return;
    }
    double empty = -1;
    for (const long records : {0L, 10000L, 100000L}) {
        WriteOpenBatch(b, b.dateLine, records);
        const double t = MedianStart(dir).wall;
        if (records == 0) empty = t;
        char what[96];
        std::snprintf(what, sizeof what, "\"I1\", %ld records in the open batch", records);
        table.Add({what, t, records == 0 ? -1 : empty, records == 0 ? "" : "I1, empty batch"});
    }
    const std::string yesterday = YesterdayLine();
    for (const long records : {0L, 1000L, 10000L, 100000L}) {
        // A start over 100,000 records takes seconds: fewer rounds of it.
        const StartFigures t =
            MedianStart(dir, [&] { WriteOpenBatch(b, yesterday, records); }, records >= 100000L ? 3 : kStartRounds);
        char what[96];
        std::snprintf(what, sizeof what, "\"I1\" on a new day, %ld records of the day before", records);
        table.Add({what, t.wall, empty, "I1, empty batch"});
        // On a busy machine the wait holds other processes' turns; the
        // processor time is the start's own work.
        std::snprintf(what, sizeof what, "  the same, processor time of the start");
        table.Add({what, t.cpu, -1, ""});
    }
    WriteOpenBatch(b, b.dateLine, 0);
}

}  // namespace

void EngineSection(Table& table) {
    table.Section("D32NXProcess round trips (microseconds per request)");
    const std::string dir = DemonstrationDirectory();
    // "I1" in a process of its own each time, as a caller starts the engine;
    // the first start of the directory is not timed.
    const auto start = [&] {
        return InChild([&] {
            Engine engine;
            if (!engine.Load(dir)) return std::vector<double>{};
            int32_t result = -1;
            const auto t0 = std::chrono::steady_clock::now();
            engine.Call(Start(dir, false), &result);
            const auto t1 = std::chrono::steady_clock::now();
            if (result != 0) return std::vector<double>{};
            return std::vector<double>{std::chrono::duration<double, std::micro>(t1 - t0).count()};
        });
    };
    start();
    std::vector<double> starts;
    for (int r = 0; r < kStartRounds; ++r) {
        const std::vector<double> f = start();
        if (!f.empty()) starts.push_back(f[0]);
    }
    double started = -1;
    if (!starts.empty()) {
        std::sort(starts.begin(), starts.end());
        started = starts[starts.size() / 2];
    }
    table.Add({"\"I1\" on a demonstration directory", started, -1, ""});

    const std::vector<double> off = InChild([&] { return RoundTrips(dir, false); });
    const std::vector<double> on = InChild([&] { return RoundTrips(dir, true); });
    if (off.size() < 2 || on.size() < 2) {
        table.Note("the engine did not start on " + dir);
        return;
    }
    table.Add({"\"W2\", engine log off", off[0], -1, ""});
    table.Add({"\"W2\", engine log on", on[0], off[0], "log off"});
    table.Add({"demonstration sale, engine log off", off[1], -1, ""});
    table.Add({"demonstration sale, engine log on", on[1], off[1], "log off"});
    std::string answer;
    for (size_t i = 2; i < off.size(); ++i) answer += static_cast<char>(off[i]);
    table.Note("the sale answered: " + answer);
    OpenBatchStarts(table, dir);
    std::filesystem::remove_all(dir);
}

}  // namespace bench
