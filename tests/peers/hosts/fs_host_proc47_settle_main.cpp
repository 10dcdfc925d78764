// Runs the settlement and download host of processor "Y" by hand:
//   nvx_peer_fs_host_proc47_settle PORT HEADER [--refuse-trailer] [--download RECORDS]
// and prints each message it reads.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "peers/hosts/fs_host_proc47_settle.h"

// Set by the signal handlers and polled by the loop in main; volatile sig_atomic_t is a type that
// a handler may write portably.
static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT HEADER [--refuse-trailer] [--download RECORDS]\n", argv[0]);
        return 2;
    }
    peers::FsHostProc47Settle host(argv[2], std::atoi(argv[1]));
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--refuse-trailer") host.RefuseTrailer(true);
        // The ++i consumes RECORDS so that it is not read as an option itself; each repeat of the
        // option queues one more answer.
        if (a == "--download" && i + 1 < argc) host.QueueDownload(argv[++i]);
    }
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    std::printf("listening on 127.0.0.1:%d\n", host.port());
    std::fflush(stdout);
    size_t shown = 0;
    while (!stopFlag) {
        // Messages() returns the list by value; shown counts what is already printed, so a pass
        // prints just what came since.
        const auto messages = host.Messages();
        for (; shown < messages.size(); ++shown) {
            std::string t = messages[shown].text;
            // FS does not show on a terminal, so the bounds between pieces are printed as "|".
            for (char& c : t)
                if (c == 0x1C) c = '|';
            std::printf("%s: %s\n", messages[shown].kind.c_str(), t.c_str());
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}
