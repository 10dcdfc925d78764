// Runs the host of processor "o" by hand on a loopback port and prints each
// message it reads and the deviations it finds.
//   nvx_peer_fs_host_proc69 HEADER [ACTION...]   (see fs_host_proc69.h)
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "peers/hosts/fs_host_proc69.h"

static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    peers::Proc69Host host(argc > 1 ? argv[1] : "");
    if (argc > 2) host.Script(std::vector<std::string>(argv + 2, argv + argc));
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    std::printf("listening on 127.0.0.1:%d\n", host.port());
    std::fflush(stdout);
    size_t shown = 0;
    int deviations = 0;
    while (!stopFlag) {
        const std::vector<peers::Proc69Message> got = host.Messages();
        for (; shown < got.size(); ++shown)
            std::printf("message %zu%s: %s\n", shown + 1, got[shown].checkOk ? "" : " (bad check)",
                        peers::ShowControls(got[shown].raw).c_str());
        if (host.Deviations() != deviations) {
            deviations = host.Deviations();
            std::printf("%s", host.DeviationText().c_str());
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}
