// A 1 MiB file sent in YMODEM blocks over a serial line: program "X" of a
// started engine ("TR" with option "Y", through D32NXProcess) to lrzsz's rb
// at the far end of a socat pty pair, beside lrzsz's sb sending the same file
// to rb over a socat pair of its own. The engine's clock runs at the wall's
// pace, as on a real line: its answer waits and the gaps it leaves between
// blocks are its own to wait out. A copy that rb did not receive whole gets a
// note instead of a figure.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_table.h"
#include "card_host.h"
#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "peers/fast_clock.h"
#include "peers/socat_pty.h"
#include "platform/clock.h"
#include "platform/socket_wait.h"

namespace bench {

namespace {

constexpr size_t kFileSize = 1 << 20;  // a multiple of the 1K block
constexpr const char* kFileName = "SEND.BIN";

using Steady = std::chrono::steady_clock;

double Seconds(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Starts a program of lrzsz on a terminal device, in a directory of its own.
pid_t StartOnDevice(const std::string& tty, const std::string& dir,
                    const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (fd < 0 || devnull < 0) ::_exit(126);
        ::dup2(fd, 0);
        ::dup2(fd, 1);
        ::dup2(devnull, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Whether the program ended by itself and well. It is asked once the sending
// side is done; a program still running five minutes later, waiting for
// what never comes, is stopped, so a transfer that went wrong gives a note
// instead of a hang.
bool EndedWell(pid_t pid) {
    if (pid <= 0) return false;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 300000) <= 0) ::kill(pid, SIGKILL);
        ::close(fd);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Replaces line n (1-based) of a settings file, keeping CR LF line ends.
bool ReplaceSettingsLine(const std::string& path, int n, const std::string& line) {
    std::ifstream in(path, std::ios::binary);
    std::string text, l;
    int i = 0;
    bool done = false;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (++i == n) {
            l = line;
            done = true;
        }
        text += l + "\r\n";
    }
    in.close();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return done;
}

// The transfer entry's processor for the run: eight data bits with no parity
// made by the engine, no redial, and a kept line sends at once.
void TransferLinkModule() {
    if (nvx::ProcFetchNum(nvx::OpCode) != 36) return;
    nvx::ProcStore("0", nvx::ResultText);
    nvx::ProcStoreNum(0, nvx::SessionRedialLimit);
    nvx::ProcStoreNum(0, nvx::SessionReusedLineWait);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// What cmp says of two files: true when they are the same, byte for byte.
bool SameBytes(const std::string& a, const std::string& b) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        ::execlp("cmp", "cmp", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The tests' clock at the wall's pace, whose waits on the line block on its
// descriptor as the system clock's do.
class WallPaceClock : public peers::FastClock {
  public:
    WallPaceClock() : peers::FastClock(1) {}
    bool WaitReadable(int fd, int64_t ms) override { return platform::PollReadable(fd, ms); }
};

// The figures of one run: kilobytes per second through the engine and of sb
// (below 0 when that copy did not arrive whole), the size rb received from
// the engine, the tries sb's copy took, and the first characters of the
// engine's answer.
std::vector<double> TransferRun() {
    const std::string dir = DemonstrationDirectory();
    peers::SocatPty engineLine, lrzszLine;
    if (dir.empty() || !engineLine.ok() || !lrzszLine.ok() || ::chdir(dir.c_str()) != 0) return {};
    {
        std::error_code ec;
        const std::filesystem::path from =
            std::filesystem::path(NVX_SOURCE_DIR) / "tests/batch/fixtures/transmit";
        for (const auto& e : std::filesystem::directory_iterator(from, ec))
            std::filesystem::copy(e.path(), std::filesystem::path(dir) / e.path().filename(),
                                  std::filesystem::copy_options::overwrite_existing, ec);
    }
    const std::string far = dir + "/far", near = dir + "/near", sbFar = dir + "/sbfar";
    for (const std::string& d : {far, near, sbFar}) std::filesystem::create_directory(d);
    std::string content(kFileSize, '\0');
    for (size_t i = 0; i < kFileSize; ++i) content[i] = static_cast<char>((i * 31 + i / 253) % 256);

    // The host port is COM1 on the engine's end of the cable; entry 3, which
    // carries transfers, is a direct line with no modem to dial.
    ::setenv("NVX_COM1", engineLine.first().c_str(), 1);
    const std::string set = dir + "/NORVALEX.SET";
    if (!ReplaceSettingsLine(
            set, 10,
            R"("COM1 N","","N","10","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")") ||
        !ReplaceSettingsLine(
            set, 6,
            R"("TRANSFER","","38400","X","","38400","X","","0","","","0","","","","^","^","","","","","")"))
        return {};
    nvx::RegisterProcessorModule('^', &TransferLinkModule);
    WallPaceClock wall;
    platform::SetClock(&wall);
    if (!Send("\"I1\",\"-E" + dir + "\"").empty()) return {};
    // A request may name only a file of the request directory.
    std::string requestDir = nvx::ProcFetch(nvx::RequestDir);
    if (!requestDir.empty() && requestDir.back() != '/') requestDir += '/';
    const std::string source = requestDir + kFileName;
    std::ofstream(source, std::ios::binary | std::ios::trunc) << content;
    std::ofstream(near + "/" + kFileName, std::ios::binary | std::ios::trunc) << content;

    const pid_t rb = StartOnDevice(engineLine.second(), far, {"rb", "-q", "-u", "-t", "50"});
    const auto t0 = Steady::now();
    const std::string answer = Send(std::string("\"TR\",\"") + kFileName + "\",\"\"");
    const double engineSeconds = Seconds(t0, Steady::now());
    const bool engineWhole = EndedWell(rb) && SameBytes(source, far + "/" + kFileName);
    const double received = static_cast<double>(ReadAll(far + "/" + kFileName).size());

    // rb gives a block a tenth of a second between two of its characters;
    // on a busy machine a pause of the sending side may exceed that, and
    // after ten bad tries of one block rb gives up. A copy that did not
    // arrive whole is tried again (at most three times), so that sb gets a
    // figure as the engine's run does; the tries are noted.
    double sbSeconds = -1;
    bool sbWhole = false;
    int sbTries = 0;
    while (!sbWhole && sbTries < 3) {
        ++sbTries;
        std::error_code ec;
        std::filesystem::remove(sbFar + "/" + kFileName, ec);
        const pid_t rb2 = StartOnDevice(lrzszLine.second(), sbFar, {"rb", "-q", "-u", "-t", "50"});
        const auto s0 = Steady::now();
        const pid_t sb = StartOnDevice(lrzszLine.first(), near, {"sb", "-q", "-k", kFileName});
        const bool sbEnded = EndedWell(sb);
        sbSeconds = Seconds(s0, Steady::now());
        sbWhole = EndedWell(rb2) && sbEnded && SameBytes(near + "/" + kFileName, sbFar + "/" + kFileName);
    }

    std::filesystem::remove_all(dir);
    std::vector<double> figures = {engineWhole ? kFileSize / 1024.0 / engineSeconds : -1,
                                   sbWhole ? kFileSize / 1024.0 / sbSeconds : -1, received,
                                   static_cast<double>(sbTries)};
    for (size_t i = 0; i < answer.size() && i < 40; ++i)
        figures.push_back(static_cast<unsigned char>(answer[i]));
    return figures;
}

}  // namespace

void TransferSection(Table& table) {
    table.Section("YMODEM transfer of 1 MiB over a socat pty pair (kilobytes per second)", Better::Higher);
    const std::vector<double> f = InChild(TransferRun);
    if (f.size() < 4) {
        table.Note("socat, lrzsz or the engine did not run");
        return;
    }
    std::string answer;
    for (size_t i = 4; i < f.size(); ++i) answer += static_cast<char>(f[i]);
    // A copy that did not arrive whole shows "-" in place of its figure.
    table.Add({"program X, option Y, to rb (\"TR\")", f[0], f[1], "sb to rb"});
    if (f[0] <= 0)
        table.Note("rb did not receive the engine's file whole (" +
                   std::to_string(static_cast<long>(f[2])) + " bytes; answer \"" + answer +
                   "\"): no figure");
    if (f[1] <= 0) table.Note("rb did not receive sb's file whole in three tries: no figure");
    else if (f[3] > 1) table.Note("sb's copy arrived whole at try " + std::to_string(static_cast<int>(f[3])));
    table.Note(
        "both copies checked with cmp; the engine's line is set to 38400 baud, its clock at the "
        "wall's pace");
}

}  // namespace bench
