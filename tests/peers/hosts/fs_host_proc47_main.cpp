// Runs the card host of processor "Y" by hand on a loopback port and prints
// each request it reads.
//   nvx_peer_fs_host_proc47 PORT HEADER [approve|decline|refer]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "peers/hosts/fs_host_proc47.h"

// Written by the signal handlers and polled by the loop; volatile std::sig_atomic_t is a type the
// standard lets a handler set.
static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT HEADER [approve|decline|refer]\n", argv[0]);
        return 2;
    }
    peers::FsProc47Action action;
    const std::string mode = argc >= 4 ? argv[3] : "approve";
    if (mode == "decline")
        action.kind = peers::FsProc47Action::Decline;
    else if (mode == "refer")
        action.kind = peers::FsProc47Action::Refer;
    peers::FsHostProc47 host(argv[2], std::atoi(argv[1]));
    // Each good frame uses up one action, so the chosen mode holds for 1000 requests; after that
    // the host approves.
    host.Script(std::vector<peers::FsProc47Action>(1000, action));
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    std::printf("listening on 127.0.0.1:%d\n", host.port());
    // Flushed so that a reader behind a pipe learns the port at once.
    std::fflush(stdout);
    size_t shown = 0;
    while (!stopFlag) {
        // A copy of the whole list, which only grows, so shown stays a valid index to the first
        // unprinted request.
        const auto requests = host.Requests();
        for (; shown < requests.size(); ++shown) {
            const peers::FsProc47Request& r = requests[shown];
            // The temporary "presence" string lives until printf returns.
            std::printf("request: amount %s codes %s cvv2 group %s\n", r.amount.c_str(),
                        r.codes.c_str(),
                        r.hasCvvGroup ? ("presence " + r.cvvPresence).c_str() : "none");
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}
