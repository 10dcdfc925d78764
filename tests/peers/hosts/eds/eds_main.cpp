// Runs the checking host of "H" by hand:
//   nvx_peer_eds --header TEXT [--cvv VALUE] [--port N] [--script FILE]
// It runs until its input ends, then prints each deviation it saw.
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "peers/hosts/eds/eds_host.h"

int main(int argc, char** argv) {
    std::string header, script, cvv;
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--header") header = v;
        else if (a == "--cvv") cvv = v;
        else if (a == "--port") port = std::atoi(v.c_str());
        else if (a == "--script") script = v;
    }
    peers::EdsHost host(header);
    host.ExpectCvv(cvv);
    if (!script.empty()) {
        std::ifstream in(script);
        std::string line;
        std::vector<std::string> actions;
        while (std::getline(in, line))
            if (!line.empty()) actions.push_back(line);
        host.Script(actions);
    }
    host.ServeTcp(port);
    std::cout << "port " << host.port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {}
    host.Stop();
    for (const auto& d : host.Deviations())
        std::cout << d.field << ": expected " << d.expected << ", got " << d.got << "\n";
    return host.Deviations().empty() ? 0 : 2;
}
