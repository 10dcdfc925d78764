// Starts an outside program (lrzsz's senders and receivers) with its standard
// input and output on a terminal device and its error output discarded.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace peers {

// `dir`, when given, is the program's working directory.
inline pid_t StartOnTty(const std::string& tty, const std::vector<std::string>& args,
                        const std::string& dir = std::string()) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        int fd = open(tty.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0) _exit(126);
        dup2(fd, 0);
        dup2(fd, 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the program's own exit: its exit status (128 + the signal when a
// signal ended it), or -1 when it was still running after `seconds` and had
// to be stopped. The bound only ends a program left waiting for what never
// comes; one that ends well on a loaded machine ends long before it.
inline int AwaitExit(pid_t pid, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (r < 0 || left <= 0) {
            if (exited >= 0) ::close(exited);
            if (r < 0) return -1;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        // The process's descriptor becomes readable when it exits; without
        // one (a kernel before 5.3) the exit is looked for every 20 ms.
        if (exited >= 0) {
            pollfd p{exited, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        } else {
            ::poll(nullptr, 0, static_cast<int>(left < 20 ? left : 20));
        }
    }
    if (exited >= 0) ::close(exited);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace peers
