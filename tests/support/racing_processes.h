// Processes that do the same thing at the same time: each is a child of the
// test, started together (they wait on one pipe that the test then closes),
// and says what it got, one line each time.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace test {

// Runs take() `times` times in each of `processes` children at once; what
// every call returned, all children's together. A child that did not end
// well leaves its calls out (the test then finds fewer than it asked for).
inline std::vector<std::string> TakenByRacingProcesses(int processes, int times,
                                                       const std::function<std::string()>& take) {
    int start[2];
    if (::pipe(start) != 0) return {};
    std::vector<std::pair<pid_t, int>> children;
    for (int p = 0; p < processes; ++p) {
        int said[2];
        if (::pipe(said) != 0) break;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(start[1]);
            ::close(said[0]);
            for (const auto& [pid, fd] : children) ::close(fd);
            char b = 0;
            (void)!::read(start[0], &b, 1);  // the test closes it: all go
            for (int n = 0; n < times; ++n) {
                const std::string line = take() + "\n";
                if (::write(said[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                    ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(said[1]);
        if (child < 0) {
            ::close(said[0]);
            break;
        }
        children.emplace_back(child, said[0]);
    }
    ::close(start[0]);
    ::close(start[1]);
    std::vector<std::string> taken;
    for (const auto& [pid, fd] : children) {
        std::string heard;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            heard.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) continue;
        for (size_t at = 0, end; (end = heard.find('\n', at)) != std::string::npos; at = end + 1)
            taken.push_back(heard.substr(at, end - at));
    }
    return taken;
}

}  // namespace test
