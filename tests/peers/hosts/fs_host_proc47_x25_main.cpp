// Runs the X.25 host of processor "Y" by hand behind a PAD on a serial
// device (one end of a socat pty pair; the terminal's port is the other
// end) and prints each request it reads.
//   nvx_peer_fs_host_proc47_x25 DEVICE ADDRESS HOSTHEADER SETUP4 REFERENCE [ACTION...]
// ADDRESS is the DATAPAC address the PAD connects; HOSTHEADER, SETUP4 and
// REFERENCE are what fs_host_proc47_x25.h's host checks the header against; the
// actions are those of fs_host_proc47_x25.h.
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "peers/hosts/fs_host_proc47_x25.h"
#include "peers/pad_peer.h"
#include "peers/socat_pty.h"

static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s DEVICE ADDRESS HOSTHEADER SETUP4 REFERENCE [ACTION...]\n",
                     argv[0]);
        return 2;
    }
    peers::FsHostProc47X host(argv[3], argv[4], argv[5]);
    host.Script(std::vector<std::string>(argv + 6, argv + argc));
    peers::PadPeer pad(argv[2], [&host](const std::string& in) { return host.Feed(in); });
    peers::LinePeer line(
        argv[1], [&pad](const std::string& in) { return pad.Feed(in); }, true);
    if (!line.ok()) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    line.Start();
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    size_t shown = 0;
    int deviations = 0;
    while (!stopFlag) {
        const std::vector<peers::FsProc47XRequest> got = host.Requests();
        for (; shown < got.size(); ++shown)
            std::printf("request %zu: %s\n", shown + 1, got[shown].text.c_str());
        if (host.Deviations() != deviations) {
            deviations = host.Deviations();
            std::printf("deviations:\n%s", host.DeviationText().c_str());
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    line.Stop();
    return 0;
}
