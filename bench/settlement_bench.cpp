// Settlement of an open batch of 10,000 records with each host on loopback
// TCP: the split into the work files alone (beside awk reading the same batch
// file), and the whole settlement through D32NXProcess. The ISO 8583 card
// host of the tests' peers settles the batch by its totals in one exchange
// (beside awk again). The block host takes the records packed four to a
// 200-character block, each block a call of its own (beside a bare client
// that sends the same number of blocks to the same host and waits for each
// answer); the pauses of the line between calls are the protocol's, so that
// run has the engine's clock go twenty times faster than the wall. Records
// per second. Each side makes as many flushes to the disk as the engine's
// side made; each host in a child process with its own engine started by
// "I1" in live mode on a demonstration directory, which is also the working
// directory of that process, so that the link's debug file stays there.
// A second section settles 100,000 records with the card host and says what
// the settling process spent: its time beside awk reading the batch, its
// processor time and the close-out's part of it, its peak memory beside its
// size before, the bytes it read per byte of the batch, and its flushes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch.h"
#include "batch/settlement.h"
#include "bench_table.h"
#include "card_host.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "flush_count.h"
#include "nvxdll32.h"
#include "peers/iso_host.h"
#include "platform/clock.h"

namespace bench {

namespace {

constexpr int kRecords = 10000;
// The engine's time against the wall in the block host's whole run.
constexpr int kLineSpeedUp = 20;
constexpr int kPiece = 50;
constexpr char kStx = 2, kEtx = 3, kEot = 4, kAck = 6;
// A record of the batch, main line and extension, as the bare side's
// flushed record.
constexpr size_t kFlushedRecordBytes = 140;

std::string Frame(const std::string& text) {
    char check = 0;
    for (char c : text) check ^= c;
    check ^= kEtx;
    return std::string(1, kStx) + text + std::string(1, kEtx) + std::string(1, check);
}

// A host that acknowledges and approves every framed block.
class ApprovingHost {
  public:
    ApprovingHost() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~ApprovingHost() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    int blocks() const { return blocks_; }

  private:
    void Run() {
        while (!stop_) {
            const int c = ::accept(listen_, nullptr, nullptr);
            if (c < 0) return;
            std::string pending;
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                pending.append(buf, static_cast<size_t>(n));
                // The caller's acknowledgement of the answer: the host ends
                // the call, as the block protocol does.
                if (pending.find(kAck) != std::string::npos && pending.find(kStx) == std::string::npos) {
                    pending.clear();
                    // A caller that closed at once (the line's answer was
                    // whole) makes this fail, and no signal may end the run.
                    const char eot = kEot;
                    (void)!::send(c, &eot, 1, MSG_NOSIGNAL);
                    continue;
                }
                for (;;) {
                    const size_t stx = pending.find(kStx);
                    const size_t etx = stx == std::string::npos ? stx : pending.find(kEtx, stx);
                    if (etx == std::string::npos || etx + 1 >= pending.size()) break;
                    pending.erase(0, etx + 2);
                    ++blocks_;
                    const std::string reply = std::string(1, kAck) + Frame("APPROVED 123456");
                    (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
            }
            ::close(c);
        }
    }
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> blocks_{0};
    std::thread thread_;
};

void Packer() {
    using namespace nvx;
    switch (ProcFetchNum(OpCode)) {
        case 36:
            ProcStore("0", ResultText);
            ProcStoreNum(0, SessionRedialLimit);
            ProcStoreNum(0, SessionReusedLineWait);
            break;
        case 5:
            ProcStore(std::string(), HostRecord);
            ProcStoreNum(4 * kPiece, SettleBlockSize);
            ProcStore("1", SettleState);
            break;
        case 18: {
            std::string piece = ProcFetch(RequestText) + "|" + ProcFetch(RequestTotal) + "|" + ProcFetch(SequenceNumber);
            piece.resize(kPiece, ' ');
            ProcStore(ProcFetch(HostRecord) + piece, HostRecord);
            if (ProcFetchNum(BatchEnd) != 0) ProcStore("0", SettleState);
            break;
        }
        case 33:
            if (ProcFetchNum(BatchEnd) == 0) ProcStore(std::string(), ResponseText);
            break;
        default: break;
    }
}

std::string Request(const std::string& line, int32_t* result = nullptr) {
    std::vector<char> answer(4096, '\0');
    EngineRequest r{};
    r.request = line.c_str();
    r.requestLength = static_cast<uint16_t>(line.size());
    r.answerBuffer = answer.data();
    r.answerCapacity = static_cast<uint16_t>(answer.size());
    const int32_t rc = D32NXProcess(&r);
    if (result) *result = rc;
    return answer.data();
}

void ReplaceLine(const std::string& path, int n, const std::string& line) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    lines.at(static_cast<size_t>(n) - 1) = line;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& x : lines) out << x << "\r\n";
}

std::string Batch(const std::string& date, int records = kRecords) {
    std::string text = "\"" + date + "\"\r\n";
    for (int n = 1; n <= records; ++n) {
        char amount[16], seq[8];
        std::snprintf(amount, sizeof amount, "%d.%02d", 1 + n % 90, n % 100);
        std::snprintf(seq, sizeof seq, "%06d", n);
        std::string main = "\"C1\",\"4111111111111111\",\"1249\",\"" + std::string(amount) + "\"";
        for (int i = 3; i <= 20; ++i) main += ",\"\"";
        text += main + "\r\n\"" + date + "\",\"11:48:42\",\"APPROVED 123456\",\"A\",\"\",\"" + seq + "\"\r\n";
    }
    return text;
}

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The engine's ticks and sleeps run faster than the wall; the date stays
// the wall's, so that the batch keeps its day.
class LineClock : public platform::Clock {
  public:
    int64_t MonotonicMs() override {
        const auto real = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start_);
        return real.count() * kLineSpeedUp / 1000 + 1000000;
    }
    int64_t WallSeconds() override { return static_cast<int64_t>(std::time(nullptr)); }
    void SleepMs(int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / kLineSpeedUp));
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// What one host's child measured, with the flushes to the disk that the
// split and the whole settlement made.
enum Figure { kSplit, kWhole, kTaken, kSettled, kArchived, kSplitFlushes, kWholeFlushes, kCount };

// The sales the month archives of the letter hold: the files whose
// extension is the month and year (the open batch, its backup and the
// settled batch kept for the settlement printout, ".STT", left aside).
double ArchivedSales(const std::string& dir) {
    double sales = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        const std::string ext = name.size() == 12 ? name.substr(9) : std::string();
        const bool month = ext.size() == 3 && std::isdigit(static_cast<unsigned char>(ext[0])) &&
                           std::isdigit(static_cast<unsigned char>(ext[1])) &&
                           std::isdigit(static_cast<unsigned char>(ext[2]));
        if (name.rfind("NORVALEV.", 0) != 0 || !month || ext == "000") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string line;
        while (std::getline(in, line)) sales += line.rfind("\"C1\",", 0) == 0 ? 1 : 0;
    }
    return sales;
}

// In the child: the demonstration directory becomes the working directory,
// takes the settlement request and the host's port, and an engine started
// on it times the split alone and then the whole settlement of a fresh
// batch. The clock, when given, runs the whole settlement.
std::vector<double> Settle(const std::string& dir, const std::string& request, int port, bool packer,
                           platform::Clock* runClock) {
    if (::chdir(dir.c_str()) != 0) return {};
    {
        std::ifstream in(dir + "/NORVALEX.REC", std::ios::binary);
        std::string rec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST " + request + "\"\r\n");
        std::ofstream(dir + "/NORVALEX.REC", std::ios::binary | std::ios::trunc) << rec;
    }
    ReplaceLine(dir + "/NORVALEX.SET", 10,
                "\"TCP1~127.0.0.1:" + std::to_string(port) +
                    R"(","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    nvx::ResetEngineForTests();
    if (packer) nvx::RegisterProcessorModule('^', &Packer);
    int32_t started = -1;
    Request("\"I1\",\"-E" + dir + "\"", &started);
    if (started != 0) return {};
    const std::string batchPath = dir + "/NORVALEV.000";
    const std::string batch = Batch(nvx::TodayDate());

    // The split alone, as the settlement asks for it: from a request, as
    // every request through D32NXProcess is, so that it is the one pass of
    // the settlement and lists nothing (a run from the console would list
    // the batch's declined and failed records in two passes more).
    std::ofstream(batchPath, std::ios::binary | std::ios::trunc) << batch;
    nvx::ProcStore("\"ST\"", nvx::RequestText);
    nvx::SplitRequestFields(0, 0);
    nvx::ProcStoreNum(2, nvx::RequestSource);
    nvx::ProcStoreNum(-1, nvx::SettleFlag);
    nvx::ProcStoreNum(0, nvx::MerchantIndex);
    std::string stop;
    int32_t taken = 0;
    long flushes = FlushCount();
    auto t0 = std::chrono::steady_clock::now();
    nvx::BatchOperation(stop, taken);
    const double split = Seconds(t0);
    const long splitFlushes = FlushCount() - flushes;
    nvx::ProcStoreNum(0, nvx::SettleFlag);

    // The whole settlement of the same batch, written afresh.
    const double archivedBefore = ArchivedSales(dir);
    std::ofstream(batchPath, std::ios::binary | std::ios::trunc) << batch;
    if (runClock) platform::SetClock(runClock);
    flushes = FlushCount();
    t0 = std::chrono::steady_clock::now();
    const std::string answer = Request("\"ST\"");
    const double whole = Seconds(t0);
    const long wholeFlushes = FlushCount() - flushes;
    platform::SetClock(nullptr);
    std::vector<double> out(kCount);
    out[kSplit] = split;
    out[kWhole] = whole;
    out[kTaken] = taken;
    out[kSplitFlushes] = static_cast<double>(splitFlushes);
    out[kWholeFlushes] = static_cast<double>(wholeFlushes);
    out[kSettled] = answer.rfind('Y', 0) == 0 ? 1.0 : 0.0;
    // The sales the whole settlement added to the month archive: the split
    // above archived its pass already, so what stood there before counts
    // out. A pass takes the records up to the processor's record limit; the
    // rest stays open for the next settlement.
    out[kArchived] = ArchivedSales(dir) - archivedBefore;
    return out;
}

// Flushes to the disk as the engine makes them, done bare in dir: each a
// short record appended to a file and flushed; false when one failed.
bool BareFlushes(const std::string& dir, int flushes) {
    bool ok = true;
    for (int i = 0; ok && i < flushes; ++i) ok = BareFlushedRecord(dir, kFlushedRecordBytes, 0);
    return ok;
}

// A bare client: the number of blocks, each answered, and the flushes;
// seconds.
double BareClient(int port, int blocks, const std::string& dir, int flushes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    double bare = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string frame = Frame(std::string(4 * kPiece, 'x'));
        char buf[256];
        const auto t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b) {
            (void)!::write(fd, frame.data(), frame.size());
            size_t got = 0;
            const size_t want = 1 + Frame("APPROVED 123456").size();
            while (got < want) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
        }
        if (BareFlushes(dir, flushes)) bare = Seconds(t0);
    }
    ::close(fd);
    return bare;
}

double PerSecond(double seconds) { return seconds > 0 ? kRecords / seconds : -1; }

// awk reading the batch file the settlement read, every field of every
// line: it takes each field out of its quotes, and of each record the
// amount into a total, as the settlement does; then as many flushes as the
// engine's side made, so that the disk's share weighs the same on both
// sides; seconds.
double Awk(const std::string& dir, int flushes) {
    const std::string batchPath = dir + "/NORVALEV.000";
    std::ofstream(batchPath, std::ios::binary | std::ios::trunc) << Batch("01-01-2003");
    const double awk = MedianRunMicros(
        3, {"awk", "-F,",
            "{ for (i = 1; i <= NF; i++) { gsub(/\"/, \"\", $i); chars += length($i) } "
            "if (NR > 1 && NR % 2 == 0) { n++; total += $4 } } "
            "END { printf \"%d %d %.2f\\n\", n, chars, total }",
            batchPath});
    bool flushed = true;
    const double flush =
        MedianMicros(3, 1, [&] { flushed = BareFlushes(dir, flushes) && flushed; });
    return awk < 0 || !flushed ? -1 : (awk + flush) / 1e6;
}

std::string AwkWith(int flushes) { return "awk, + " + std::to_string(flushes) + " flushes"; }

void Notes(Table& table, const std::string& host, const std::vector<double>& f) {
    const int taken = static_cast<int>(f[kTaken]);
    if (taken != kRecords)
        table.Note("settlement, " + host + ": a pass takes " + std::to_string(taken) +
                   " records (the record limit); the others stay open for the next settlement");
    if (f[kSettled] == 0) table.Note("settlement, " + host + ": the batch was not settled");
    if (static_cast<int>(f[kArchived]) != taken)
        table.Note("settlement, " + host + ": the archive holds " + std::to_string(static_cast<int>(f[kArchived])) +
                   " sales");
}

// The ISO 8583 host's rows; where says where the working directory lies
// ("" on the disk).
void IsoHostRows(Table& table, const std::string& where = std::string()) {
    const std::string dir = DemonstrationDirectory();
    // The host's npm package comes with the install step that make bench
    // runs first.
    const std::string missing = peers::IsoHost::Missing();
    if (!missing.empty()) {
        table.Note("settlement: the ISO 8583 card host cannot run: " + missing);
        return;
    }
    std::vector<double> f;
    int settled = 0;
    {
        peers::IsoHost host({"default", -1, "raw", "", {"approve"}}, dir + "/host.log");
        if (!host.Running()) {
            table.Note("settlement: the ISO 8583 card host did not start");
            return;
        }
        f = InChild([&] { return Settle(dir, "050000", host.port(), false, nullptr); });
        for (const auto& r : host.Requests()) settled += r.action == "settled" ? 1 : 0;
    }
    if (f.size() != kCount) {
        table.Note("settlement, ISO 8583 card host: the measuring process failed");
        std::filesystem::remove_all(dir);
        return;
    }
    const int splitFlushes = static_cast<int>(f[kSplitFlushes]);
    const int wholeFlushes = static_cast<int>(f[kWholeFlushes]);
    table.Add({"ISO 8583 card host: split of 10,000 records" + where, PerSecond(f[kSplit]),
               PerSecond(Awk(dir, splitFlushes)), AwkWith(splitFlushes)});
    table.Add({"ISO 8583 card host: whole settlement of 10,000 records" + where,
               PerSecond(f[kWhole]), PerSecond(Awk(dir, wholeFlushes)), AwkWith(wholeFlushes)});
    Notes(table, "ISO 8583 card host", f);
    if (settled != 1) table.Note("settlement: the card host settled " + std::to_string(settled) + " batches");
    std::filesystem::remove_all(dir);
}

void BlockHostRows(Table& table) {
    const std::string dir = DemonstrationDirectory();
    std::vector<double> f;
    int blocks = 0;
    double bare = -1;
    {
        ApprovingHost host;
        LineClock clock;
        f = InChild([&] { return Settle(dir, "SETTLEMENT", host.port(), true, &clock); });
        blocks = host.blocks();
        bare = BareClient(host.port(), blocks, dir,
                          f.size() == kCount ? static_cast<int>(f[kWholeFlushes]) : 0);
    }
    if (f.size() != kCount) {
        table.Note("settlement, block host: the measuring process failed");
        std::filesystem::remove_all(dir);
        return;
    }
    const int splitFlushes = static_cast<int>(f[kSplitFlushes]);
    table.Add({"block host: split of 10,000 records", PerSecond(f[kSplit]),
               PerSecond(Awk(dir, splitFlushes)), AwkWith(splitFlushes)});
    table.Add({"block host: whole settlement of 10,000 records, " + std::to_string(blocks) +
                   " blocks, clock x" + std::to_string(kLineSpeedUp),
               PerSecond(f[kWhole]), PerSecond(bare),
               "bare client + " + std::to_string(static_cast<int>(f[kWholeFlushes])) + " flushes"});
    Notes(table, "block host", f);
    std::filesystem::remove_all(dir);
}

// ---- A settlement of 100,000 records: its memory, its reads, its processor time --------

constexpr int kLargeRecords = 100000;

// The batch of `records` sales written to path a piece at a time: the
// measuring process never holds it whole, so that its peak is the
// settlement's own. Its length in bytes.
double WriteLargeBatch(const std::string& path, const std::string& date, int records) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    double bytes = 0;
    const std::string head = "\"" + date + "\"\r\n";
    out << head;
    bytes += static_cast<double>(head.size());
    for (int n = 1; n <= records; ++n) {
        char amount[16], seq[8];
        std::snprintf(amount, sizeof amount, "%d.%02d", 1 + n % 90, n % 100);
        std::snprintf(seq, sizeof seq, "%06d", n % 1000000);
        std::string main = "\"C1\",\"4111111111111111\",\"1249\",\"" + std::string(amount) + "\"";
        for (int i = 3; i <= 20; ++i) main += ",\"\"";
        const std::string record = main + "\r\n\"" + date +
                                   "\",\"11:48:42\",\"APPROVED 123456\",\"A\",\"\",\"" + seq +
                                   "\"\r\n";
        out << record;
        bytes += static_cast<double>(record.size());
    }
    return out ? bytes : -1;
}

// The bytes this process has read through read(2) and its kind so far
// (/proc/self/io "rchar"); -1 when the system does not say.
double BytesRead() {
    std::ifstream in("/proc/self/io");
    std::string key;
    double value = -1;
    while (in >> key) {
        double v = 0;
        if (!(in >> v)) break;
        if (key == "rchar:") value = v;
    }
    return value;
}

double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double PeakMegabytes() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The processor time at the end of each step of the close-out.
std::vector<double>& StepCpu() {
    static std::vector<double> at;
    return at;
}
void NoteStep(int32_t) { StepCpu().push_back(CpuSeconds()); }

enum LargeFigure {
    kLargeSettled,
    kLargeWall,
    kLargeCpu,
    kLargeCloseOutCpu,
    kLargePeak,
    kLargeBase,
    kLargeRead,
    kLargeBatchBytes,
    kLargeFlushes,
    kLargeCount
};

// In the child: the engine started on dir, a batch of kLargeRecords sales,
// and its whole settlement through D32NXProcess.
std::vector<double> SettleLarge(const std::string& dir, int port) {
    if (::chdir(dir.c_str()) != 0) return {};
    {
        std::ifstream in(dir + "/NORVALEX.REC", std::ios::binary);
        std::string rec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST 050000\"\r\n");
        std::ofstream(dir + "/NORVALEX.REC", std::ios::binary | std::ios::trunc) << rec;
    }
    ReplaceLine(
        dir + "/NORVALEX.SET", 10,
        "\"TCP1~127.0.0.1:" + std::to_string(port) +
            R"(","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    nvx::ResetEngineForTests();
    int32_t started = -1;
    Request("\"I1\",\"-E" + dir + "\"", &started);
    if (started != 0) return {};
    std::vector<double> out(kLargeCount, -1);
    out[kLargeBatchBytes] = WriteLargeBatch(dir + "/NORVALEV.000", nvx::TodayDate(), kLargeRecords);
    StepCpu().clear();
    nvx::SetCloseOutStepHook(&NoteStep);
    out[kLargeBase] = PeakMegabytes();
    const double read0 = BytesRead(), cpu0 = CpuSeconds();
    const long flushes0 = FlushCount();
    const auto t0 = std::chrono::steady_clock::now();
    const std::string answer = Request("\"ST\"");
    out[kLargeWall] = Seconds(t0);
    out[kLargeCpu] = CpuSeconds() - cpu0;
    out[kLargeFlushes] = static_cast<double>(FlushCount() - flushes0);
    out[kLargeRead] = BytesRead() - read0;
    out[kLargePeak] = PeakMegabytes();
    nvx::SetCloseOutStepHook(nullptr);
    if (StepCpu().size() >= 2) out[kLargeCloseOutCpu] = StepCpu().back() - StepCpu().front();
    out[kLargeSettled] = answer.rfind('Y', 0) == 0 ? 1.0 : 0.0;
    return out;
}

// awk reading a batch of kLargeRecords records as the settlement reads it
// (every field out of its quotes, the amounts totalled); seconds.
double LargeAwk(const std::string& dir) {
    const std::string path = dir + "/awk.000";
    WriteLargeBatch(path, "01-01-2003", kLargeRecords);
    const double awk = MedianRunMicros(
        3, {"awk", "-F,",
            "{ for (i = 1; i <= NF; i++) { gsub(/\"/, \"\", $i); chars += length($i) } "
            "if (NR > 1 && NR % 2 == 0) { n++; total += $4 } } "
            "END { printf \"%d %d %.2f\\n\", n, chars, total }",
            path});
    std::filesystem::remove(path);
    return awk < 0 ? -1 : awk / 1e6;
}

}  // namespace

void LargeSettlementSection(Table& table) {
    table.Section("Settlement of 100,000 records on loopback TCP, ISO 8583 card host");
    const std::string missing = peers::IsoHost::Missing();
    if (!missing.empty()) {
        table.Note("large settlement: the ISO 8583 card host cannot run: " + missing);
        return;
    }
    const std::string dir = DemonstrationDirectory();
    std::vector<double> f;
    {
        peers::IsoHost host({"default", -1, "raw", "", {"approve"}}, dir + "/host.log");
        if (!host.Running()) {
            table.Note("large settlement: the ISO 8583 card host did not start");
            std::filesystem::remove_all(dir);
            return;
        }
        f = InChild([&] { return SettleLarge(dir, host.port()); });
    }
    if (f.size() != kLargeCount || f[kLargeSettled] != 1.0) {
        table.Note("large settlement: the batch was not settled");
        std::filesystem::remove_all(dir);
        return;
    }
    table.Add({"whole settlement, seconds", f[kLargeWall], LargeAwk(dir), "awk reading the batch"});
    table.Add({"  processor time of it, seconds", f[kLargeCpu], -1, ""});
    table.Add({"  of it, the close-out after its first step, seconds", f[kLargeCloseOutCpu],
               f[kLargeCpu], "the whole settlement's"});
    table.Add({"  peak memory of the settling process, MB", f[kLargePeak], f[kLargeBase],
               "the same process before it"});
    table.Add({"  bytes read per byte of the batch (a count)",
               f[kLargeBatchBytes] > 0 ? f[kLargeRead] / f[kLargeBatchBytes] : -1, -1, ""});
    table.Add({"  flushes (a count)", f[kLargeFlushes], -1, ""});
    std::filesystem::remove_all(dir);
}

void SettlementSection(Table& table) {
    table.Section("Settlement of 10,000 records on loopback TCP (records per second)", Better::Higher);
    IsoHostRows(table);
    // The settlement flushes what it writes (its split files, its record of
    // the message, each step of its close-out, the archive and the new
    // batch), and awk's side as many times; in memory a flush costs nothing
    // on either side, and the figures are the engine's own against awk's.
    struct stat shm {};
    if (::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode)) {
        const char* was = std::getenv("TMPDIR");
        const std::string kept = was ? was : "";
        ::setenv("TMPDIR", "/dev/shm", 1);
        IsoHostRows(table, ", in memory (tmpfs)");
        if (was)
            ::setenv("TMPDIR", kept.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    BlockHostRows(table);
}

}  // namespace bench
