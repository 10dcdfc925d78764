// Settlement of an open batch: the split of 10,000 records into the work files
// alone (beside awk reading the same batch file), and the whole settlement of
// 1,000 records through D32NXProcess, packed four to a 200-character block and
// sent to a block-protocol host on loopback TCP (beside a bare client that
// sends the same number of blocks to the same host and waits for each
// answer). Records per second; each in a child process with its own engine
// started by "I1" on a demonstration directory in live mode.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch.h"
#include "bench_table.h"
#include "core/core.h"
#include "nvxdll32.h"

namespace bench {

namespace {

constexpr int kRecords = 10000;
// The whole run over the block link waits out each block's call (about
// 0.4 s of link timing a block): a tenth of the batch keeps the run short.
constexpr int kRunRecords = 1000;
constexpr int kPiece = 50;
constexpr char kStx = 2, kEtx = 3, kEot = 4, kAck = 6;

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
                    const char eot = kEot;
                    (void)!::write(c, &eot, 1);
                    continue;
                }
                for (;;) {
                    const size_t stx = pending.find(kStx);
                    const size_t etx = stx == std::string::npos ? stx : pending.find(kEtx, stx);
                    if (etx == std::string::npos || etx + 1 >= pending.size()) break;
                    pending.erase(0, etx + 2);
                    ++blocks_;
                    const std::string reply = std::string(1, kAck) + Frame("APPROVED 123456");
                    (void)!::write(c, reply.data(), reply.size());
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

}  // namespace

void SettlementSection(Table& table) {
    table.Section("Settlement, block host on loopback TCP (records per second)");
    const std::string dir = DemonstrationDirectory();
    const std::string batchPath = dir + "/NORVALEA.000";
    const std::vector<double> figures = InChild([&]() -> std::vector<double> {
        ApprovingHost host;
        {
            std::ifstream in(dir + "/NORVALEX.REC", std::ios::binary);
            std::string rec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            rec.insert(rec.find("\"END\""), "\"S9\",\"A:ST SETTLEMENT\"\r\n");
            std::ofstream(dir + "/NORVALEX.REC", std::ios::binary | std::ios::trunc) << rec;
        }
        ReplaceLine(dir + "/NORVALEX.SET", 10,
                    "\"TCP1~127.0.0.1:" + std::to_string(host.port()) +
                        R"(","","N","10","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        nvx::ResetEngineForTests();
        nvx::RegisterProcessorModule('^', &Packer);
        int32_t started = -1;
        Request("\"I1\",\"-E" + dir + "\"", &started);
        if (started != 0) return {};
        const std::string batch = Batch(nvx::TodayDate());

        // The split alone, as the settlement asks for it.
        std::ofstream(batchPath, std::ios::binary | std::ios::trunc) << batch;
        nvx::ProcStore("\"ST\"", nvx::RequestText);
        nvx::SplitRequestFields(0, 0);
        nvx::ProcStoreNum(-1, nvx::SettleFlag);
        nvx::ProcStoreNum(0, nvx::MerchantIndex);
        std::string stop;
        int32_t taken = 0;
        auto t0 = std::chrono::steady_clock::now();
        nvx::BatchOperation(stop, taken);
        const double split = Seconds(t0);
        nvx::ProcStoreNum(0, nvx::SettleFlag);

        // The whole settlement.
        std::ofstream(batchPath, std::ios::binary | std::ios::trunc) << Batch(nvx::TodayDate(), kRunRecords);
        t0 = std::chrono::steady_clock::now();
        const std::string answer = Request("\"ST\"");
        const double whole = Seconds(t0);
        const int blocks = host.blocks();

        // A bare client: the same number of blocks, each answered.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(host.port()));
        double bare = -1;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const std::string frame = Frame(std::string(4 * kPiece, 'x'));
            char buf[256];
            t0 = std::chrono::steady_clock::now();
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
            bare = Seconds(t0);
        }
        ::close(fd);
        return {split, whole, bare, static_cast<double>(taken), answer.rfind('Y', 0) == 0 ? 1.0 : 0.0,
                static_cast<double>(blocks)};
    });
    if (figures.size() != 6) {
        table.Note("settlement: the measuring process failed");
        return;
    }
    std::ofstream(batchPath, std::ios::binary | std::ios::trunc) << Batch("01-01-2003");
    const double awk =
        MedianRunMicros(3, {"awk", "NR>1 && NR%2==0 {n++} END {print n}", batchPath}) / 1e6;
    auto perSecond = [](double seconds, int records) { return seconds > 0 ? records / seconds : -1; };
    table.Add({"split of 10,000 records into the work files", perSecond(figures[0], kRecords), perSecond(awk, kRecords),
               "awk over the batch"});
    table.Add({"whole settlement of 1,000 records, " + std::to_string(static_cast<int>(figures[5])) + " blocks",
               perSecond(figures[1], kRunRecords), perSecond(figures[2], kRunRecords), "bare client, same blocks"});
    if (figures[3] != kRecords) table.Note("settlement: the split took " + std::to_string(static_cast<int>(figures[3])));
    if (figures[4] == 0) table.Note("settlement: the batch was not settled");
}

}  // namespace bench
