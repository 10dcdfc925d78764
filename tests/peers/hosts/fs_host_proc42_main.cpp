// Runs the host of processor "T" by hand on a loopback port and prints each
// request it reads.
//   nvx_peer_fs_host_proc42 [ACTION...]   (see fs_host_proc42.h; default approve)
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "peers/hosts/fs_host_proc42.h"

static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    peers::Proc42Host host;
    std::vector<std::string> actions(argv + 1, argv + argc);
    host.Script(actions);
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    std::printf("listening on 127.0.0.1:%d\n", host.port());
    std::fflush(stdout);
    size_t shown = 0;
    while (!stopFlag) {
        const std::vector<peers::Proc42Request> got = host.Requests();
        for (; shown < got.size(); ++shown) {
            std::string line = got[shown].raw;
            for (char& c : line)
                if (c == '\x1c') c = '|';
            std::printf("request %zu%s: %s\n", shown + 1, got[shown].checkOk ? "" : " (bad check)",
                        line.c_str());
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}
