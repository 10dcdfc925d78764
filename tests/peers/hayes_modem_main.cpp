// Runs the modem simulator by hand: prints the pseudo-terminal to open as
// the engine's serial port (e.g. NVX_COM1=<path>) and answers until killed.
// In a call the block host answers every good frame with ACK and a frame.
//   nvx_peer_modem [--busy PREFIX] [--no-carrier PREFIX] [--no-dialtone] [--reply TEXT]
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "peers/block_host.h"
#include "peers/hayes_modem.h"
#include "peers/pty_pair.h"

static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    peers::PtyPair pty;
    peers::HayesModem modem(pty.master(), nullptr);
    peers::BlockHost host;
    std::string reply = "APPROVED";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--busy" && more) modem.SetDialResult(argv[++i], "BUSY");
        else if (a == "--no-carrier" && more) modem.SetDialResult(argv[++i], "NO CARRIER");
        else if (a == "--no-dialtone") modem.SetNoDialTone(true);
        else if (a == "--reply" && more) reply = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--busy PREFIX] [--no-carrier PREFIX] [--no-dialtone] [--reply TEXT]\n",
                         argv[0]);
            return 2;
        }
    }
    for (int i = 0; i < 1000; ++i) host.AnswerNext(std::string(1, peers::kAck) + peers::Frame(reply));
    modem.SetHost([&host](const std::string& in) { return host.Feed(in); });
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);
    while (!stopFlag) {
        std::string in = peers::ReadSome(pty.master(), 50);
        if (!in.empty()) peers::WriteAllFd(pty.master(), modem.Feed(in));
    }
    return 0;
}
