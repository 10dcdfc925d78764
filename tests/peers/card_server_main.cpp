// Runs the card-server stand-in by hand on a loopback port; every request is
// answered with the same lines.
//   nvx_peer_card_server PORT [LINE...]     (default: "HOST: APPROVED 123456")
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "peers/card_server.h"

static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT [LINE...]\n", argv[0]);
        return 2;
    }
    peers::CardServer::Reply reply;
    for (int i = 2; i < argc; ++i) reply.writes.push_back(std::string(argv[i]) + "\r\n");
    if (reply.writes.empty()) reply.writes.push_back("HOST: APPROVED 123456\r\n");
    peers::CardServer server(std::atoi(argv[1]));
    for (int i = 0; i < 1000; ++i) server.AnswerNext(reply);
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    server.Start();
    std::printf("listening on 127.0.0.1:%d\n", server.port());
    std::fflush(stdout);
    while (!stopFlag) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.Stop();
    return 0;
}
