// Runs the data-file host of processor "d" by hand on a serial device:
//   nvx_peer_data_file DEVICE ITEM [ACTION...]
// It serves until standard input closes, then prints the deviations.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "peers/hosts/data_file/data_file_host.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DEVICE ITEM [ACTION...]\n", argv[0]);
        return 2;
    }
    std::vector<std::string> script(argv + 3, argv + argc);
    peers::DataFileHost host(argv[2], script);
    if (!host.ServeLine(argv[1])) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    for (std::string l; std::getline(std::cin, l);) {
    }
    host.Stop();
    std::cout << host.DeviationText();
    return host.Deviations().empty() ? 0 : 1;
}
