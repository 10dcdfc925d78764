// Runs the checking host of processor "P" by hand:
//   nvx_peer_retail_card --merchant XXXX --header TEXT [--date MMDDYY]
//                     [--port N | --pty DEVICE] [--script FILE]
// The script file holds one action a line (see retail_host.h). The host
// runs until its input ends; then it prints each deviation it saw.
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "peers/hosts/retail_card/retail_host.h"

int main(int argc, char** argv) {
    peers::RetailHost::Setup setup;
    std::string script, pty;
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const std::string v = argv[i + 1];
        if (a == "--merchant") setup.merchant = v;
        else if (a == "--header") setup.header = v;
        else if (a == "--date") setup.date = v;
        else if (a == "--script") script = v;
        else if (a == "--pty") pty = v;
        else if (a == "--port") port = std::atoi(v.c_str());
    }
    peers::RetailHost host(setup);
    if (!script.empty()) {
        std::ifstream in(script);
        std::vector<std::string> actions;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) actions.push_back(line);
        host.Script(actions);
    }
    if (!pty.empty()) {
        if (!host.ServeLine(pty)) {
            std::cerr << "cannot open " << pty << "\n";
            return 1;
        }
    } else {
        host.ServeTcp(port);
        std::cout << "port " << host.port() << std::endl;
    }
    for (std::string line; std::getline(std::cin, line);) {
    }
    host.Stop();
    for (const auto& d : host.Deviations())
        std::cout << d.message << " " << d.field << ": expected " << d.expected << ", got " << d.got << "\n";
    return host.Deviations().empty() ? 0 : 2;
}
