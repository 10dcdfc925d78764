// Runs the batch-file host by hand on files:
//   nvx_peer_batch_file --settlement FILE          checks a settlement file
//   nvx_peer_batch_file --credit FILE ID CODE OUT [--reference]
//                                                  checks CRQ lines and writes
//                                                  the CTR reply file OUT
#include <fstream>
#include <iostream>
#include <sstream>

#include "peers/hosts/batch_file/batch_file_host.h"

namespace {

std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    peers::DeviationLog log;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--settlement" && argc == 3) {
        peers::CheckSettlementFile(ReadAll(argv[2]), log);
    } else if (mode == "--credit" && argc >= 6) {
        const bool reference = argc > 6 && std::string(argv[6]) == "--reference";
        std::ofstream out(argv[5], std::ios::binary);
        int n = 0;
        for (const auto& r : peers::CheckCreditRequests(ReadAll(argv[2]), reference, argv[3], log))
            out << peers::CtrLine(r, reference, argv[4], "AP" + std::to_string(1000 + ++n)) << "\r\n";
    } else {
        std::cerr << "usage: nvx_peer_batch_file --settlement FILE | --credit FILE ID CODE OUT [--reference]\n";
        return 2;
    }
    std::cout << log.Shown();
    return log.Count() == 0 ? 0 : 1;
}
