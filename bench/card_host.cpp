// The ISO 8583 card host of the tests as a child process of the benchmark,
// the engine's request entry, and a bare client of the card host: what the
// sections that talk to the card host share.
#include "card_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nvxdll32.h"

namespace bench {

bool CardHost::Start(const std::string& log, HostEnd end) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        const std::string script = std::string(NVX_SOURCE_DIR) + "/tests/peers/iso8583/host.js";
        const char* close = end == HostEnd::Closes ? "after-ack" : end == HostEnd::KeepsOpen ? "never" : nullptr;
        if (close)
            execlp("node", "node", script.c_str(), "--dialect", "default", "--in", "raw", "--close", close,
                   "--log", log.c_str(), "approve", static_cast<char*>(nullptr));
        else
            execlp("node", "node", script.c_str(), "--dialect", "default", "--in", "raw", "--log", log.c_str(),
                   "approve", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    if (line.rfind("listening ", 0) == 0) port = std::atoi(line.c_str() + 10);
    return port > 0;
}
CardHost::~CardHost() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

std::string Send(const std::string& line) {
    std::vector<char> answer(4096, '\0');
    EngineRequest r{};
    r.request = line.c_str();
    r.requestLength = static_cast<uint16_t>(line.size());
    r.answerBuffer = answer.data();
    r.answerCapacity = static_cast<uint16_t>(answer.size());
    D32NXProcess(&r);
    return answer.data();
}

// Points line 10 of the settings (the host link) at the port.
bool LinkTo(const std::string& dir, int port) {
    const std::string path = dir + "/NORVALEX.SET";
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    const std::string from = "\"TCP1~127.0.0.1:5000\"";
    const size_t at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), "\"TCP1~127.0.0.1:" + std::to_string(port) + "\"");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return true;
}

// The bytes of the last request the card host logged, from the hex of its
// last log line; empty when there is none.
std::string LastRequest(const std::string& log) {
    std::ifstream in(log, std::ios::binary);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    const std::string key = "\"bytes\":\"";
    const size_t at = last.find(key);
    if (at == std::string::npos) return "";
    std::string bytes;
    for (size_t i = at + key.size(); i + 1 < last.size() && last[i] != '"'; i += 2)
        bytes += static_cast<char>(std::stoi(last.substr(i, 2), nullptr, 16));
    return bytes;
}

// One exchange of the bare client: connect, send, the framed reply, ACK,
// then the host's EOT or its closing, or, from a host that keeps the line
// open, nothing more; close. False when the host did not answer so.
bool BareExchange(int port, const std::string& message, HostEnd end) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              send(s, message.data(), message.size(), 0) == static_cast<ssize_t>(message.size());
    std::string got;
    char buf[512];
    // The reply ends with ETX and its check character.
    while (ok) {
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) {
            ok = false;
            break;
        }
        got.append(buf, static_cast<size_t>(n));
        const size_t etx = got.find('\x03');
        if (etx != std::string::npos && got.size() > etx + 1) break;
    }
    const char ack = '\x06';
    ok = ok && send(s, &ack, 1, 0) == 1;
    if (end == HostEnd::Closes)
        ok = ok && recv(s, buf, 1, 0) == 0;
    else if (end == HostEnd::SendsEot)
        ok = ok && recv(s, buf, 1, 0) == 1 && buf[0] == '\x04';
    close(s);
    return ok;
}

bool BareFlushedRecord(const std::string& dir, size_t recordBytes, int counters) {
    const std::string line = std::string(recordBytes > 2 ? recordBytes - 2 : 0, 'R') + "\r\n";
    int fd = ::open((dir + "/bare.rec").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
              ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    static unsigned long count = 0;
    ++count;
    for (int i = 0; ok && i < counters; ++i) {
        char text[16];
        const int n = std::snprintf(text, sizeof text, "\"%07lu\"\r\n", count % 10000000);
        fd = ::open((dir + "/bare" + std::to_string(i) + ".ctr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ok = fd >= 0 && ::pwrite(fd, text, static_cast<size_t>(n), 0) == n && ::fdatasync(fd) == 0;
        if (fd >= 0) ::close(fd);
    }
    return ok;
}

}  // namespace bench
