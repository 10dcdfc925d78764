// The benchmark counts the flushes of the whole program: its own fsync and
// fdatasync stand in for the C library's (the engine is linked into the
// program, so every flush it makes comes here too) and hand each call on
// to the kernel unchanged.
#include "flush_count.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<long> gFlushes{0};

}  // namespace

namespace bench {

long FlushCount() { return gFlushes.load(); }

}  // namespace bench

extern "C" int fsync(int fd) {
    ++gFlushes;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
    ++gFlushes;
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
