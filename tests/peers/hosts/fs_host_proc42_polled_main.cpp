// Runs the polled-network host of processor "T" by hand behind a modem on a
// serial device (one end of a socat pty pair; the terminal dials on the
// other end) and prints each request it reads.
//   nvx_peer_fs_host_proc42_polled DEVICE STATION [ACTION...]
// STATION is the one-character identifier the host polls ("A" for a
// network address "N41"); the actions are those of fs_host_proc42_polled.h.
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "peers/hayes_modem.h"
#include "peers/hosts/fs_host_proc42_polled.h"
#include "peers/socat_pty.h"

static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    if (argc < 3 || std::string(argv[2]).size() != 1) {
        std::fprintf(stderr, "usage: %s DEVICE STATION [ACTION...]\n", argv[0]);
        return 2;
    }
    const int fd = peers::OpenRawDevice(argv[1]);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    peers::PolledProc42Host host(argv[2][0]);
    host.Script(std::vector<std::string>(argv + 3, argv + argc));
    peers::ModemWire wire;
    peers::HayesModem modem(fd, &wire);
    modem.SetEvenParity(true);
    modem.SetHost([&host](const std::string& in) { return host.Feed(in); });
    modem.Start();
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    size_t shown = 0;
    int deviations = 0;
    while (!stopFlag) {
        const std::vector<peers::Proc42Request> got = host.Requests();
        for (; shown < got.size(); ++shown) {
            std::string line = got[shown].raw;
            for (char& c : line)
                if (c == '\x1c') c = '|';
            std::printf("request %zu%s: %s\n", shown + 1, got[shown].checkOk ? "" : " (bad check)",
                        line.c_str());
        }
        if (host.Deviations() != deviations) {
            deviations = host.Deviations();
            std::printf("deviations:\n%s", host.DeviationText().c_str());
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    modem.Stop();
    return 0;
}
