// A regular file whose writes fail as on a full disk: the engine opens the
// file itself (it opens nothing but regular files), then the test puts the
// full device (/dev/full) behind every descriptor of this process that is
// open on it, so every later write fails with ENOSPC.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

}  // namespace test
