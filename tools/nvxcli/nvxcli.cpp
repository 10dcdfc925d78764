// nvxcli [--dir DIR] REQUEST...
// Loads libnvxdll32.so from beside the program (../lib/), changes to DIR and
// sends each request line, exactly as given, through D32NXProcess. Each
// answer goes to standard output on a line of its own, each status text to
// standard error after "status: ", and the call's result and last error after
// "nvxcli: " when the answer alone does not explain a failed call. Exit
// status 0 when every call returned 0.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nvxdll32.h"

namespace {

constexpr uint16_t kAnswerCapacity = 4096;

int PrintStatus(const char* text) {
    std::fprintf(stderr, "status: %s\n", text ? text : "");
    return 0;
}

std::string ProgramDirectory() {
    std::vector<char> buf(4096);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return ".";
    std::string path(buf.data(), static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

int Usage() {
    std::fprintf(stderr, "usage: nvxcli [--dir DIR] REQUEST...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    std::vector<std::string> requests;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dir") {
            if (i + 1 >= argc) return Usage();
            dir = argv[++i];
        } else if (a.rfind("--dir=", 0) == 0) {
            dir = a.substr(6);
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            requests.push_back(a);
        }
    }
    if (requests.empty()) return Usage();

    std::string lib = ProgramDirectory() + "/../lib/libnvxdll32.so";
    void* handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "nvxcli: cannot load %s: %s\n", lib.c_str(), ::dlerror());
        return 3;
    }
    using ProcessFn = int32_t (*)(EngineRequest*);
    using LastErrorFn = uint32_t (*)(void);
    auto process = reinterpret_cast<ProcessFn>(::dlsym(handle, "D32NXProcess"));
    auto lastError = reinterpret_cast<LastErrorFn>(::dlsym(handle, "NvxGetLastError"));
    if (!process) {
        std::fprintf(stderr, "nvxcli: %s has no D32NXProcess\n", lib.c_str());
        return 3;
    }
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "nvxcli: cannot change to %s: %s\n", dir.c_str(), std::strerror(errno));
        return 3;
    }

    bool allZero = true;
    std::vector<char> answer(kAnswerCapacity);
    for (const std::string& line : requests) {
        EngineRequest rec{};
        rec.request = line.c_str();
        rec.requestLength = static_cast<uint16_t>(line.size() > 0xFFFF ? 0xFFFF : line.size());
        std::memset(answer.data(), 0, answer.size());
        rec.answerBuffer = answer.data();
        rec.answerCapacity = kAnswerCapacity;
        rec.notifyMode = 0;
        rec.notifyTarget = reinterpret_cast<void*>(&PrintStatus);
        int32_t result = process(&rec);
        std::printf("%s\n", answer.data());
        std::fflush(stdout);
        if (result != 0) {
            allZero = false;
            // A refusal the answer already explains ("N" and its reason)
            // needs no second line; the result and the last error are shown
            // when they add something: an error code, or no answer at all.
            const uint32_t error = lastError ? lastError() : 0;
            if (error != 0 || answer[0] == '\0')
                std::fprintf(stderr, "nvxcli: result %d, last error 0x%08X\n", result, error);
        }
    }
    // The library stays loaded until the process ends, as it does for any
    // caller that keeps using the engine.
    return allZero ? 0 : 1;
}
