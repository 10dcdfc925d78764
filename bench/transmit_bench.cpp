// Batch transmit of a 10,000-record offline group to the ISO 8583 card host
// of the tests on loopback TCP: "BT" through D32NXProcess in live mode, each
// record built by the demonstration's processor, sent, answered, marked and
// written, beside the card host's own rate for the same message sent by a
// bare client one record after another. It runs at the wall's pace: a TCP
// link makes no pauses to pace a line, and its waits end on the host's
// answer.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_table.h"
#include "card_host.h"

namespace bench {

namespace {

constexpr int kRecords = 10000;
// The bare client that flushes what it keeps runs at the disk's pace: a
// tenth of the records gives its rate.
constexpr int kKeptRecords = 1000;

using Steady = std::chrono::steady_clock;

double Seconds(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The transmit requests of the tests' record file, the sale carrying the
// processing code the ISO module puts in its message.
bool PutTransmitFiles(const std::string& dir) {
    const std::filesystem::path from =
        std::filesystem::path(NVX_SOURCE_DIR) / "tests/batch/fixtures/transmit";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(from, ec))
        std::filesystem::copy(e.path(), std::filesystem::path(dir) / e.path().filename(),
                              std::filesystem::copy_options::overwrite_existing, ec);
    const std::string path = dir + "/NORVALEX.REC";
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    const std::string from2 = "\"A:C1 SALE,";
    const size_t at = text.find(from2);
    if (ec || at == std::string::npos) return false;
    text.replace(at, from2.size(), "\"A:C1 020000,");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return true;
}

size_t LoggedRequests(const std::string& log) {
    std::ifstream in(log, std::ios::binary);
    size_t n = 0;
    std::string line;
    while (std::getline(in, line)) n += line.find("\"mti\":\"0100\"") != std::string::npos ? 1 : 0;
    return n;
}

// The figures of one run: records per second of the engine and of the bare
// client, the records the host was asked, and the records of the backup.
std::vector<double> TransmitRun() {
    const std::string dir = DemonstrationDirectory();
    CardHost host;
    if (dir.empty() || ::chdir(dir.c_str()) != 0 || !host.Start(dir + "/host.log") ||
        !LinkTo(dir, host.port) || !PutTransmitFiles(dir))
        return {};
    if (!Send("\"I1\",\"-E" + dir + "\"").empty()) return {};
    const char* accounts[] = {"4111111111111111", "4012888888881881", "5555555555554444",
                              "5105105105105100"};
    {
        std::ofstream group(dir + "/NORVALE.INB", std::ios::binary | std::ios::trunc);
        for (int i = 0; i < kRecords; ++i)
            group << "\"C1\",\"" << accounts[i % 4]
                  << "\",\"3012\",\"75.00\",\"123\",\"12345\"\r\n";
    }
    const auto t0 = Steady::now();
    Send("\"BT\"");
    const double engine = kRecords / Seconds(t0, Steady::now());
    const double asked = static_cast<double>(LoggedRequests(dir + "/host.log"));
    size_t backup = 0;
    {
        std::ifstream in(dir + "/NORVALE.BXX", std::ios::binary);
        std::string line;
        while (std::getline(in, line)) backup += line.rfind("X", 0) == 0 ? 1 : 0;
    }
    const std::string message = LastRequest(dir + "/host.log");
    if (message.empty()) return {};
    const auto b0 = Steady::now();
    for (int i = 0; i < kRecords; ++i)
        if (!BareExchange(host.port, message)) return {};
    const double bare = kRecords / Seconds(b0, Steady::now());
    // The bare client that also keeps each record as the engine does on the
    // same disk: the batch record and the sent record appended, the message
    // counter and the record counter written over, each flushed.
    const auto k0 = Steady::now();
    for (int i = 0; i < kKeptRecords; ++i)
        if (!BareExchange(host.port, message) || !BareFlushedRecord(dir, 300, 2) ||
            !BareFlushedRecord(dir, 105, 0))
            return {};
    const double kept = kKeptRecords / Seconds(k0, Steady::now());
    std::filesystem::remove_all(dir);
    return {engine, bare, asked, static_cast<double>(backup), kept};
}

}  // namespace

void TransmitSection(Table& table) {
    table.Section(
        "Batch transmit of a 10,000-record offline group over loopback TCP (records per second)",
        Better::Higher);
    const std::vector<double> f = InChild(TransmitRun);
    if (f.size() < 5) {
        table.Note("the card host or the engine did not run (node, tests/peers/iso8583)");
        return;
    }
    table.Add({"records transmitted through D32NXProcess \"BT\"", f[0], f[1], "card host alone"});
    table.Add({"  the same run", f[0], f[4], "bare, + 2 records, 2 counters flushed"});
    table.Note("the host was asked " + std::to_string(static_cast<long>(f[2])) + " records; " +
               std::to_string(static_cast<long>(f[3])) + " lines of the backup are marked sent");
    // Each record is flushed to the disk four times (the batch record, the
    // transmit work file and the two counters), and a flush costs what the
    // disk makes it cost: the same run in memory shows the engine's own rate.
    struct stat shm {};
    if (::stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode)) return;
    const std::vector<double> m = InChild([] {
        ::setenv("TMPDIR", "/dev/shm", 1);
        return TransmitRun();
    });
    if (m.size() < 5) return;
    table.Add({"the same, working directory in memory (tmpfs)", m[0], m[1], "card host alone"});
    table.Add({"  the same run", m[0], m[4], "bare, + 2 records, 2 counters flushed"});
    table.Note("in memory a flush to the disk costs nothing; the host was asked " +
               std::to_string(static_cast<long>(m[2])) + " records");
}

}  // namespace bench
