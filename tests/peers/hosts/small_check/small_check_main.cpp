// Runs the checking host of "%", "1", "6" or "G" by hand:
//   nvx_peer_small_check --code %|1|6|G --header TEXT --txcode TEXT [--port N]
//                        [--script FILE]
// It runs until its input ends, then prints each deviation it saw.
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "peers/hosts/small_check/small_check_host.h"

int main(int argc, char** argv) {
    char code = '%';
    std::string header, txcode, script;
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--code" && !v.empty()) code = v[0];
        else if (a == "--header") header = v;
        else if (a == "--txcode") txcode = v;
        else if (a == "--port") port = std::atoi(v.c_str());
        else if (a == "--script") script = v;
    }
    peers::SmallCheckHost host(code, header, txcode);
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
