// The card host of processor "r" by hand: listens on the port given (or any
// free one), prints it, approves every message and prints each one it reads.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "peers/hosts/fs_host_proc72.h"

int main(int argc, char** argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    std::vector<std::string> script;
    for (int i = 2; i < argc; ++i) script.emplace_back(argv[i]);
    peers::FsHostProc72 host(script, port);
    std::printf("listening on 127.0.0.1:%d\n", host.port());
    std::fflush(stdout);
    size_t shown = 0;
    for (;;) {
        const auto messages = host.Messages();
        for (; shown < messages.size(); ++shown) {
            std::string line = messages[shown].text;
            for (char& c : line)
                if (c == '\x1c')
                    c = '|';
                else if (c == '\x1f')
                    c = '^';
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
        ::usleep(200000);
    }
}
