// A program of its own that holds a file's lock and then stands stopped
// (SIGSTOP), as a program a debugger or a suspended session stopped in the
// middle of its work: whoever needs the lock meets a holder that neither
// goes on nor ends until it is killed. The lock is the one the engine's
// programs take on their lock files: an exclusive flock of the whole file.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace test {

class StoppedLockHolder {
  public:
    StoppedLockHolder() = default;
    StoppedLockHolder(const StoppedLockHolder&) = delete;
    StoppedLockHolder& operator=(const StoppedLockHolder&) = delete;
    ~StoppedLockHolder() { End(); }

    // Takes the lock of path (waiting for it as long as another program
    // holds it) in a new process, which stops once it holds it; true when
    // that process holds the lock and stands stopped.
    bool Hold(const std::string& path) {
        End();
        int told[2];
        if (::pipe2(told, O_CLOEXEC) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Nothing of the test's but the pipe: no other program's line
            // stays open through the holder.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != told[1]) ::close(fd);
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
            if (::write(told[1], "H", 1) != 1) ::_exit(3);
            ::raise(SIGSTOP);
            for (;;) ::pause();
        }
        ::close(told[1]);
        if (pid_ < 0) {
            ::close(told[0]);
            return false;
        }
        char held = 0;
        const bool holds = ::read(told[0], &held, 1) == 1 && held == 'H';
        ::close(told[0]);
        int status = 0;
        const bool stopped =
            holds && ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
        if (!stopped) End();
        return stopped;
    }
    bool Holding() const { return pid_ > 0; }
    // Kills the holder: its lock goes with it.
    void End() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

}  // namespace test
