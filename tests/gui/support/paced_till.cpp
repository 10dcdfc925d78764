// A till for the window's tests: a program of its own on the working
// directory given, as a second counter's program is. Each line it reads from
// its standard input is a request that goes through D32NXProcess; the answer
// goes to its standard output, a line each, so that a test says when the
// till sells and waits for what it was answered. It ends with its input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "nvxdll32.h"

namespace {

int IgnoreStatus(const char*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || ::chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: nvx_gui_till DIR\n");
        return 2;
    }
    std::vector<char> answer(4096);
    for (std::string line; std::getline(std::cin, line);) {
        EngineRequest request{};
        request.request = line.c_str();
        request.requestLength = static_cast<uint16_t>(line.size() > 0xFFFF ? 0xFFFF : line.size());
        std::memset(answer.data(), 0, answer.size());
        request.answerBuffer = answer.data();
        request.answerCapacity = static_cast<uint16_t>(answer.size());
        request.notifyTarget = reinterpret_cast<void*>(&IgnoreStatus);
        D32NXProcess(&request);
        // One line an answer, whatever the answer holds.
        std::string said(answer.data());
        for (char& c : said)
            if (c == '\n' || c == '\r') c = ' ';
        std::printf("%s\n", said.c_str());
        std::fflush(stdout);
    }
    return 0;
}
