// Runs the authorization host of processor "l" by hand on a loopback port:
//   nvx_peer_data_file_auth ITEM [ACTION...]
// It prints its port, serves until standard input closes, then prints the
// deviations.
#include <iostream>
#include <string>
#include <vector>

#include "peers/hosts/data_file_auth/auth_host.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " ITEM [ACTION...]\n";
        return 2;
    }
    peers::DataFileAuthHost host(argv[1]);
    host.Script(std::vector<std::string>(argv + 2, argv + argc));
    std::cout << "port " << host.port() << std::endl;
    for (std::string l; std::getline(std::cin, l);) {
    }
    host.Stop();
    std::cout << host.DeviationText();
    return host.Deviations() == 0 ? 0 : 1;
}
