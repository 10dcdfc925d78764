// Runs the checking host of "c" or "7" by hand:
//   nvx_peer_fixed_check --code c|7 --merchant TEXT --piece TEXT
//                        [--food] [--form "ACT EXP"] [--port N | --pty DEVICE]
//                        [--script FILE]
// The script file holds one answer per line (see fixed_check_host.h). The
// host runs until its input ends; then it prints each deviation it saw.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "peers/hosts/fixed_check/fixed_check_host.h"

int main(int argc, char** argv) {
    peers::FixedCheckHost::Setup setup;
    std::string script, pty;
    int port = 0;
    for (int i = 1; i + 1 < argc + 1; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--code")
            setup.code = std::strcmp(v, "7") == 0 ? peers::FixedCheckHost::Code::Proc13
                                                  : peers::FixedCheckHost::Code::Proc57;
        else if (a == "--merchant") setup.merchant = v;
        else if (a == "--piece") setup.merchantPiece = v;
        else if (a == "--food") { setup.foodAndBar = true; continue; }
        else if (a == "--form") { std::istringstream in(v); std::string w; while (in >> w) setup.formFields.push_back(w); }
        else if (a == "--script") script = v;
        else if (a == "--pty") pty = v;
        else if (a == "--port") port = std::atoi(v);
        else continue;
        ++i;
    }
    peers::FixedCheckHost host(setup);
    if (!script.empty()) {
        std::ifstream in(script);
        std::string line;
        std::vector<std::string> actions;
        while (std::getline(in, line)) if (!line.empty()) actions.push_back(line);
        host.Script(actions);
    }
    if (!pty.empty()) {
        if (!host.ServeLine(pty)) { std::cerr << "cannot open " << pty << "\n"; return 1; }
    } else {
        host.ServeTcp(port);
        std::cout << "port " << host.port() << std::endl;
    }
    std::string line;
    while (std::getline(std::cin, line)) {}
    host.Stop();
    for (const auto& d : host.Deviations())
        std::cout << d.message << " " << d.field << ": expected " << d.expected << ", got " << d.got << "\n";
    return host.Deviations().empty() ? 0 : 2;
}
