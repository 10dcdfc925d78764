// Runs the checking host of processor "e" by hand:
//   nvx_peer_fixed_record_host dial|tcp BODY SETUPITEM [--pty DEVICE] [ACTION...]
// (see fixed_record_host.h). Without --pty it listens on a loopback port.
// It prints each message it reads and the deviations it finds until it is
// stopped.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "peers/hosts/fixed_record_host.h"

static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s dial|tcp BODY SETUPITEM [--pty DEVICE] [ACTION...]\n",
                     argv[0]);
        return 1;
    }
    const auto frame = std::string(argv[1]) == "tcp" ? peers::FixedRecordHost::Frame::Tcp
                                                     : peers::FixedRecordHost::Frame::Dial;
    peers::FixedRecordHost host(frame, argv[2], argv[3]);
    int next = 4;
    std::string device;
    if (argc > 5 && std::string(argv[4]) == "--pty") {
        device = argv[5];
        next = 6;
    }
    if (argc > next) host.Script(std::vector<std::string>(argv + next, argv + argc));
    if (!device.empty()) {
        if (!host.ServePty(device)) {
            std::fprintf(stderr, "cannot open %s\n", device.c_str());
            return 1;
        }
        std::printf("serving %s\n", device.c_str());
    } else {
        host.ServeTcp();
        std::printf("listening on 127.0.0.1:%d\n", host.port());
    }
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    std::fflush(stdout);
    size_t shown = 0;
    int deviations = 0;
    while (!stopFlag) {
        const std::vector<std::string> got = host.Messages();
        for (; shown < got.size(); ++shown)
            std::printf("message %zu: %s\n", shown + 1, peers::ShowControls(got[shown]).c_str());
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
