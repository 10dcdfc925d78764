// Runs the Visa-format card host by hand, on a loopback port or a serial
// device, and prints each request it read with its deviations.
//   nvx_peer_visa --header TEXT --setup4 XXXX --class N [--family v|4|3]
//                 (--port N | --pty PATH)
//                 [--script FILE]   (one action a line; see visa_host.h)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "peers/hosts/visa/visa_host.h"

// The signal handlers only set this flag and the print loop polls it, so nothing but an assignment
// runs in signal context.
static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    peers::VisaMerchant m;
    std::vector<std::string> script;
    int port = -1;
    std::string pty;
    // Options are read as key and value pairs. A last argument without a value is ignored, and so
    // is a pair with an unknown key.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--header") m.header = v;
        else if (k == "--setup4") m.setup4 = v;
        else if (k == "--class") m.industryClass = std::atoi(v.c_str());
        else if (k == "--family") m.family = v[0];
        else if (k == "--port") port = std::atoi(v.c_str());
        else if (k == "--pty") pty = v;
        else if (k == "--script") {
            std::ifstream in(v);
            for (std::string line; std::getline(in, line);)
                if (!line.empty()) script.push_back(line);
        }
    }
    // The port stays at -1 until one is given, so port 0 passes this test.
    if (m.header.size() < 31 || (port < 0 && pty.empty())) {
        std::fprintf(stderr,
                     "usage: %s --header TEXT(31+) --setup4 XXXX --class N [--family v|4|3] (--port N | --pty PATH) "
                     "[--script FILE]\n",
                     argv[0]);
        return 2;
    }
    peers::VisaHost host(m, script);
    // A serial path wins when both a path and a port are given.
    if (!pty.empty()) {
        if (!host.ServeLine(pty)) return 1;
        std::printf("serving %s\n", pty.c_str());
    } else {
        host.ServeTcp(port);
        // Prints the port the host reports, not the one asked for.
        std::printf("listening on 127.0.0.1:%d\n", host.port());
    }
    // With stdout on a pipe, this line would otherwise sit in the buffer while the loop below
    // runs.
    std::fflush(stdout);
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    // Both lists are fetched whole in every round, and these two counts mark how much of them was
    // printed already. They rely on the lists only growing at the end.
    size_t shown = 0, shownDev = 0;
    while (!stopFlag) {
        const auto r = host.Requests();
        for (; shown < r.size(); ++shown)
            std::printf("%s %zu fields -> %s\n", r[shown].kind.c_str(), r[shown].fields.size(),
                        r[shown].action.c_str());
        const auto d = host.Deviations();
        for (; shownDev < d.size(); ++shownDev)
            std::printf("  deviation %s %s: expected %s, got %s\n", d[shownDev].message.c_str(),
                        d[shownDev].field.c_str(), d[shownDev].expected.c_str(),
                        d[shownDev].got.c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}
