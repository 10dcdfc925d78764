// The card host of processors C, L, K, f, h, n and F by hand:
//   nvx_peer_fs_host_cfl CODE HEADER [PORT [ACTION...]]
// listens on the port given (or any free one), prints it, answers by the
// actions given (then approves), and prints every message it reads and
// every deviation from its record table.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "peers/hosts/fs_host_cfl.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CODE HEADER [PORT [ACTION...]]\n", argv[0]);
        return 2;
    }
    const int port = argc > 3 ? std::atoi(argv[3]) : 0;
    std::vector<std::string> script;
    for (int i = 4; i < argc; ++i) script.emplace_back(argv[i]);
    peers::CflHost host(argv[1][0], argv[2], script, port);
    std::printf("listening on 127.0.0.1:%d\n", host.port());
    std::fflush(stdout);
    size_t shown = 0;
    int deviations = 0;
    for (;;) {
        const auto messages = host.Messages();
        for (; shown < messages.size(); ++shown)
            std::printf("%s\n", peers::ShowControls(messages[shown].text).c_str());
        if (host.Deviations() != deviations) {
            deviations = host.Deviations();
            std::printf("%s", host.DeviationText().c_str());
        }
        std::fflush(stdout);
        ::usleep(200000);
    }
}
