// Runs the Polish card host (processor "b") by hand on a
// loopback port; it answers every message with the script's actions in turn
// and prints what it read and every deviation from its layout tables.
//   nvx_peer_pl PORT HEADERSTART HEADERREST TERMINAL [ACTION...]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "peers/hosts/pl/pl_host.h"

static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s PORT HEADERSTART HEADERREST TERMINAL [ACTION...]\n",
                     argv[0]);
        return 2;
    }
    peers::PlTerminal terminal{argv[2], argv[3], argv[4]};
    std::vector<std::string> script;
    for (int i = 5; i < argc; ++i) script.emplace_back(argv[i]);
    peers::PlHost host(terminal, script, std::atoi(argv[1]));
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    std::printf("listening on 127.0.0.1:%d\n", host.port());
    std::fflush(stdout);
    size_t shown = 0;
    while (!stopFlag) {
        const std::vector<peers::PlMessage> m = host.Messages();
        for (; shown < m.size(); ++shown)
            std::printf("%s -> %s\n", peers::ShowControls(m[shown].text).c_str(),
                        m[shown].action.c_str());
        if (host.Deviations() > 0) std::printf("%s", host.DeviationText().c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}
