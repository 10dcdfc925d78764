// Runs the record device by hand on a serial device (a pty of socat, or a
// real port): each ENQ of the engine is answered with the next record given,
// each framed answer acknowledged and printed; the closing record ends the
// conversation.
//   nvx_peer_record_device DEVICE [RECORD...]
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "peers/record_device.h"
#include "peers/socat_pty.h"

static volatile std::sig_atomic_t stopFlag = 0;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DEVICE [RECORD...]\n", argv[0]);
        return 2;
    }
    const int fd = peers::OpenRawDevice(argv[1]);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    peers::RecordDevice device(fd, "CANCELLED BY OPERATOR");
    for (int i = 2; i < argc; ++i) device.QueueRecord(argv[i]);
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    device.Start();
    size_t shown = 0;
    while (!stopFlag) {
        const auto answers = device.Answers();
        for (; shown < answers.size(); ++shown) std::printf("%s\n", answers[shown].c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    device.Stop();
    return 0;
}
