// A regular file whose writes fail as on a full disk: the engine opens the
// file itself (it opens nothing but regular files), then the test puts the
// full device (/dev/full) behind every descriptor of this process that is
// open on it, so every later write fails with ENOSPC. FullDeviceAtWrite does
// it at a chosen write the engine makes through its numbered files.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/numbered_files.h"

namespace test {

// The number of descriptors that now lead to /dev/full; 0 when none was
// open on path (or the device is missing).
inline int PutFullDeviceBehind(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec) return 0;
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) return 0;
    int swapped = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const std::filesystem::path named = std::filesystem::read_symlink(e.path(), linkError);
        if (linkError || named != target) continue;
        const int fd = std::stoi(e.path().filename().string());
        if (fd != full && ::dup3(full, fd, O_CLOEXEC) == fd) ++swapped;
    }
    ::close(full);
    return swapped;
}

// The full device put behind a file the engine writes through its numbered
// files, just before the write after the first `writes` ones to a file whose
// name (the one it was opened under) begins with `name`: the disk is full
// for that file from there on, whichever name beside its final one the
// engine writes it under.
class FullDeviceAtWrite {
  public:
    static void Arm(const std::string& name, int writes = 0) {
        State() = {name, writes, false};
        nvx::SetFileWriteHook(&Hook);
    }
    static void Disarm() { nvx::SetFileWriteHook(nullptr); }
    // Whether the full device was put behind the file.
    static bool Done() { return State().done; }

  private:
    struct Watch {
        std::string name;
        int writes = 0;
        bool done = false;
    };
    static Watch& State() {
        static Watch w;
        return w;
    }
    static void Hook(const std::string& path, int64_t, int64_t) {
        Watch& w = State();
        if (w.done || w.name.empty() || path.rfind(w.name, 0) != 0) return;
        if (w.writes-- > 0) return;
        w.done = PutFullDeviceBehind(path) > 0;
    }
};

}  // namespace test
