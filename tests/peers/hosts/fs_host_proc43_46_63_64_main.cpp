// Runs the checking host of "U", "X", "i" or "j" by hand on a loopback port:
//   nvx_peer_fs_host_proc43_46_63_64 CODE SETUPITEM BODY [ACTION...]   (see
//   fs_host_proc43_46_63_64.h)
// It prints each request it reads and the deviations it finds until it is
// stopped.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "peers/hosts/fs_host_proc43_46_63_64.h"

static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CODE SETUPITEM BODY [ACTION...]\n", argv[0]);
        return 1;
    }
    peers::SmallFsCodesHost host(argv[1][0], argv[2], argv[3]);
    if (argc > 4) host.Script(std::vector<std::string>(argv + 4, argv + argc));
    host.ServeTcp();
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    std::printf("listening on 127.0.0.1:%d\n", host.port());
    std::fflush(stdout);
    size_t shown = 0;
    int deviations = 0;
    while (!stopFlag) {
        const std::vector<std::string> got = host.Requests();
        for (; shown < got.size(); ++shown)
            std::printf("request %zu: %s\n", shown + 1, peers::ShowControls(got[shown]).c_str());
        if (host.Deviations() != deviations) {
            deviations = host.Deviations();
            std::printf("%s", host.DeviationText().c_str());
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    host.Stop();
    return host.Deviations() == 0 ? 0 : 2;
}
