// The checking host of processors x, w, O, N, J and R, run by hand:
//   nvx_peer_fs_host_small --code x --item TERM0001MERCH001 --body 0100 --port N
// Answers every message with the standing action (approve:654321 unless
// --action says otherwise) and prints each message and its deviations.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "peers/hosts/fs_host_small.h"

int main(int argc, char** argv) {
    peers::SmallFsTerminal t;
    int port = 0;
    std::string action = "approve:654321";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--code")
            t.code = v.empty() ? 'x' : v[0];
        else if (k == "--item")
            t.item = v;
        else if (k == "--body")
            t.body = v;
        else if (k == "--port")
            port = std::stoi(v);
        else if (k == "--action")
            action = v;
    }
    peers::SmallFsHost host(t);
    host.ServeTcp(port);
    std::cout << "port " << host.port() << std::endl;
    // One action waits for the next message at any time.
    host.Script({action});
    size_t seen = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto r = host.Requests();
        for (; seen < r.size(); ++seen) {
            std::cout << peers::ShowControls(r[seen]) << std::endl;
            host.Script({action});
        }
        if (host.Deviations() > 0) std::cout << host.DeviationText() << std::endl;
    }
}
