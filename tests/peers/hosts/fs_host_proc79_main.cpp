// Runs the card host of processor "y" by hand on a loopback port; it
// answers every message with the script's actions in turn and prints what it
// read.
//   nvx_peer_fs_host_proc79 PORT [ACTION...]   (approve:CODE decline:TEXT settle silent)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "peers/hosts/fs_host_proc79.h"

static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT [ACTION...]\n", argv[0]);
        return 2;
    }
    std::vector<std::string> script;
    for (int i = 2; i < argc; ++i) script.emplace_back(argv[i]);
    peers::FsHostProc79 host(script, std::atoi(argv[1]));
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    std::printf("listening on 127.0.0.1:%d\n", host.port());
    std::fflush(stdout);
    size_t shown = 0;
    while (!stopFlag) {
        const std::vector<peers::Proc79Message> m = host.Messages();
        for (; shown < m.size(); ++shown)
            std::printf("%s %s %zu fields -> %s\n", m[shown].routing.c_str(),
                        m[shown].typeCode.c_str(), m[shown].fields.size(), m[shown].action.c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}
