// Runs the card host of processor "g" by hand on a loopback port: it
// approves every sale (or declines it with the word given) and prints each
// message it reads, FS shown as "|".
//   nvx_peer_fs_host_proc61 [--decline WORD]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "peers/hosts/fs_host_proc61.h"

static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    std::string decline;
    if (argc >= 3 && std::string(argv[1]) == "--decline") decline = argv[2];
    peers::FsHostProc61 host;
    if (!decline.empty()) host.StandingAction("decline:" + decline);
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    std::printf("listening on 127.0.0.1:%d\n", host.port());
    std::fflush(stdout);
    size_t shown = 0;
    while (!stopFlag) {
        const auto messages = host.Messages();
        for (; shown < messages.size(); ++shown) {
            std::string t = messages[shown].raw;
            for (char& c : t)
                if (c == 28) c = '|';
            std::printf("%s\n", t.c_str());
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}
