// Starts an outside program (lrzsz's senders and receivers) with its standard
// input and output on a terminal device and its error output discarded.
#pragma once
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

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

}  // namespace peers
