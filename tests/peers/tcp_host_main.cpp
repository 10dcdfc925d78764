// Runs the TCP host by hand on a loopback port; it speaks the block
// protocol and answers every good frame with ACK and a frame.
//   nvx_peer_tcp_host PORT [--reply TEXT]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "peers/block_host.h"
#include "peers/tcp_host.h"

static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT [--reply TEXT]\n", argv[0]);
        return 2;
    }
    std::string reply = "APPROVED";
    if (argc >= 4 && std::string(argv[2]) == "--reply") reply = argv[3];
    peers::BlockHost block;
    for (int i = 0; i < 1000; ++i) block.AnswerNext(std::string(1, peers::kAck) + peers::Frame(reply));
    peers::TcpHost host([&block](const std::string& in) { return block.Feed(in); }, std::atoi(argv[1]));
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    host.Start();
    std::printf("listening on 127.0.0.1:%d\n", host.port());
    std::fflush(stdout);
    while (!stopFlag) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    host.Stop();
    return 0;
}
