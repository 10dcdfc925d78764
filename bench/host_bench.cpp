// The authorization round trip of a sale against the ISO 8583 card host of
// the tests (tests/peers/iso8583/host.js) on loopback TCP: D32NXProcess of a
// swiped sale of the demonstration's merchant (processor "^", definition
// letter A) in live mode, beside the card host's own round trip for the same
// bytes: a bare client that sends the message the engine sent and takes the
// reply as the engine's line does (the framed reply, ACK, the host's EOT).
// The difference is the engine's own time per sale.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_table.h"
#include "core/core.h"
#include "nvxdll32.h"
#include "platform/clock.h"

namespace bench {

namespace {

constexpr int kWarmUp = 3;
constexpr int kSales = 31;

using Steady = std::chrono::steady_clock;

double Micros(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

double MedianOf(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The system clock, adding up the sleeps the engine asks of it: the pauses
// by which the session paces its line (after the connection, by the baud
// rate of what it sends, a tick between looks at the input).
class SleepCountingClock : public platform::Clock {
  public:
    explicit SleepCountingClock(platform::Clock& real) : real_(real) {}
    int64_t MonotonicMs() override { return real_.MonotonicMs(); }
    int64_t WallSeconds() override { return real_.WallSeconds(); }
    void SleepMs(int64_t ms) override {
        const auto t0 = Steady::now();
        real_.SleepMs(ms);
        slept += Micros(t0, Steady::now());
    }
    double slept = 0;  // microseconds

  private:
    platform::Clock& real_;
};

// The card host as a child process; its port, or 0.
struct CardHost {
    pid_t pid = -1;
    int port = 0;

    bool Start(const std::string& log) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            const std::string script = std::string(NVX_SOURCE_DIR) + "/tests/peers/iso8583/host.js";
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
    ~CardHost() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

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
// the host's EOT, close. False when the host did not answer so.
bool BareExchange(int port, const std::string& message) {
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
    ok = ok && send(s, &ack, 1, 0) == 1 && recv(s, buf, 1, 0) == 1 && buf[0] == '\x04';
    close(s);
    return ok;
}

// The figures of one run: the engine's median per sale, the bare client's,
// and the first letters of the last answer (as character codes).
std::vector<double> RoundTrips() {
    const std::string dir = DemonstrationDirectory();
    CardHost host;
    // The engine writes its link's debug file into the current directory.
    if (dir.empty() || ::chdir(dir.c_str()) != 0 || !host.Start(dir + "/host.log") || !LinkTo(dir, host.port))
        return {};
    if (!Send("\"I1\",\"-E" + dir + "\"").empty()) return {};
    // Above the floor limit, with a card that stays valid for years.
    const std::string sale =
        "\"C1\",\"4111111111111111\",\"4912%B4111111111111111^DOE/JOHN^4912101000000000777?;"
        "4111111111111111=49121010000000000888?\",\"75.00\"";
    std::string answer;
    for (int i = 0; i < kWarmUp; ++i) answer = Send(sale);
    const std::string message = LastRequest(dir + "/host.log");
    if (message.empty()) return {};
    std::vector<double> engine, paced, bare;
    SleepCountingClock counting(platform::GetClock());
    platform::SetClock(&counting);
    for (int i = 0; i < kSales; ++i) {
        counting.slept = 0;
        const auto t0 = Steady::now();
        answer = Send(sale);
        engine.push_back(Micros(t0, Steady::now()));
        paced.push_back(counting.slept);
    }
    for (int i = 0; i < kSales; ++i) {
        const auto t0 = Steady::now();
        if (!BareExchange(host.port, message)) return {};
        bare.push_back(Micros(t0, Steady::now()));
    }
    std::vector<double> out = {MedianOf(engine), MedianOf(bare), MedianOf(paced)};
    for (char c : answer.substr(0, 30)) out.push_back(static_cast<unsigned char>(c));
    std::filesystem::remove_all(dir);
    return out;
}

}  // namespace

void HostSection(Table& table) {
    table.Section("Authorization round trip over loopback TCP (microseconds per sale)");
    const std::vector<double> f = InChild(RoundTrips);
    if (f.size() < 3) {
        table.Note("the card host or the engine did not run (node, tests/peers/iso8583)");
        return;
    }
    table.Add({"approved sale through D32NXProcess", f[0], f[1], "card host alone"});
    table.Add({"the engine's own time per sale", f[0] - f[1], -1, ""});
    table.Add({"  of it, the pauses that pace the line", f[2], -1, ""});
    table.Add({"  of it, the engine's work", f[0] - f[1] - f[2], -1, ""});
    std::string answer;
    for (size_t i = 3; i < f.size(); ++i) answer += static_cast<char>(f[i]);
    table.Note("the sale answered: " + answer);
}

}  // namespace bench
