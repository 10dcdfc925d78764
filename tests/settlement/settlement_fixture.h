// The working directory of the settlement tests: the shipped data files, the
// demonstration directory and the report fixture of the batch tests (a
// setup whose letters A, F and G hold open batches), started by one "I1".
// The letters' processor "^" is served by the test's block-packing module:
// it packs each record it is given into a fixed-width piece of the block,
// closes the block when it is full or the batch ends, and records what it
// sent, so that a test can compare the blocks with the work file they came
// from.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "batch/settlement.h"
#include "comms/comms.h"
#include "comms/session.h"
#include "core/dispatcher.h"
#include "peers/block_host.h"
#include "peers/fast_clock.h"
#include "peers/tcp_host.h"
#include "support/file_contents.h"
#include "support/local_time.h"
#include "support/started_engine.h"

namespace settle_test {

using test::TextLines;

inline std::string FixtureDir(const std::string& name) {
    return std::string(NVX_TEST_SOURCE_DIR) + "/../batch/fixtures/" + name;
}


// The records of a batch file: each request line with its continuation line
// (first line of the file, the date, left out).
inline std::vector<std::string> Records(const std::string& text) {
    const std::vector<std::string> lines = TextLines(text);
    std::vector<std::string> out;
    for (size_t i = 1; i + 1 < lines.size(); i += 2) out.push_back(lines[i] + "\n" + lines[i + 1]);
    return out;
}


// The block-packing processor module of the tests.
struct BlockPacker {
    static constexpr int kPiece = 50;  // four pieces fill a block of 200
    std::vector<std::string> blocks;   // what operation 19 was asked to send
    std::vector<std::string> pieces;   // every record packed, in order
    std::string sendProgram;           // operation 19's result ("" = program "C")
    std::vector<std::string> op19Script;  // results of operation 19 in turn
    std::vector<std::string> op33Script;  // results of operation 33 in turn
    std::vector<std::string> queued;      // further blocks the module queues
    int op5 = 0, op18 = 0, op19 = 0, op33 = 0;

    static BlockPacker*& Current() {
        static BlockPacker* p = nullptr;
        return p;
    }
    static std::string Piece() {
        using namespace nvx;
        std::string p = ProcFetch(RequestText) + "|" + ProcFetch(RequestTotal) + "|" + ProcFetch(SequenceNumber);
        p.resize(kPiece, ' ');
        return p;
    }
    static void Entry() {
        using namespace nvx;
        BlockPacker* m = Current();
        if (!m) return;
        const int32_t op = ProcFetchNum(OpCode);
        switch (op) {
            case 36:
                // Eight data bits on the TCP link, no redial, a kept line
                // sends at once.
                ProcStore("0", ResultText);
                ProcStoreNum(0, SessionRedialLimit);
                ProcStoreNum(0, SessionReusedLineWait);
                break;
            case 5:
                ++m->op5;
                ProcStore(std::string(), HostRecord);
                ProcStoreNum(4 * kPiece, SettleBlockSize);
                ProcStore("1", SettleState);
                break;
            case 18: {
                ++m->op18;
                const std::string piece = Piece();
                m->pieces.push_back(piece);
                ProcStore(ProcFetch(HostRecord) + piece, HostRecord);
                if (ProcFetchNum(BatchEnd) != 0) ProcStore("0", SettleState);
                break;
            }
            case 19: {
                ++m->op19;
                m->blocks.push_back(ProcFetch(HostRecord));
                std::string r = m->sendProgram;
                if (!m->op19Script.empty()) {
                    r = m->op19Script.front();
                    m->op19Script.erase(m->op19Script.begin());
                }
                if (!m->queued.empty()) {
                    std::string q;
                    for (const std::string& b : m->queued) q += (q.empty() ? "" : "\xff") + b;
                    ProcStore(q, SendQueue);
                    m->queued.clear();
                }
                ProcStore(r, ResultText);
                break;
            }
            case 33: {
                ++m->op33;
                std::string r;
                if (!m->op33Script.empty()) {
                    r = m->op33Script.front();
                    m->op33Script.erase(m->op33Script.begin());
                }
                // More to send: the answer of this block is not the last.
                if (ProcFetchNum(BatchEnd) == 0 || !ProcFetch(SendQueue).empty())
                    ProcStore(std::string(), ResponseText);
                ProcStore(r, ResultText);
                break;
            }
            default: break;
        }
    }
};

// The engine's time runs ten times faster than the wall from a fixed local
// date, so that a silent host costs little and the batches keep their day.
class DayClock : public peers::FastClock {
  public:
    explicit DayClock(int64_t wall) : FastClock(10), wall_(wall) {}
    int64_t WallSeconds() override { return wall_ + (MonotonicMs() - 1000000) / 1000; }
    void SetWall(int64_t wall) { wall_ = wall - (MonotonicMs() - 1000000) / 1000; }

  private:
    int64_t wall_;
};

class SettlementTest : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        platform::SetClock(&day);
        test::CopyDirectoryFiles(FixtureDir("reports"), dir.path());
        // Live mode keeps its batches under NORVALE: letter V's open batch
        // is the report fixture's.
        std::filesystem::copy_file(File("NORDEMOV.000"), File("NORVALEV.000"),
                                   std::filesystem::copy_options::overwrite_existing);
        // The settlement requests join the credit group of the record file.
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        const std::string at = "\"K7\",";
        rec.insert(rec.find(at), "\"S9\",\"A:ST SETTLEMENT\"\r\n\"S8\",\"A:SF BATCH CLEAR\"\r\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
        BlockPacker::Current() = &packer;
        previous_ = nvx::RegisterProcessorModule('^', &BlockPacker::Entry);
        host.Start();
        test::ReplaceLine(File("NORVALEX.SET"), 10,
                          "\"TCP1~127.0.0.1:" + std::to_string(host.port()) +
                              R"(","","N","10","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }
    void TearDown() override {
        host.Stop();
        nvx::StopCloserThread();
        nvx::closecom();
        nvx::RegisterProcessorModule('^', previous_);
        BlockPacker::Current() = nullptr;
        StartedEngine::TearDown();
    }
    // Live mode: the blocks go to the block host over loopback TCP.
    void StartOrFail(const std::string& switches = "-XF") { StartedEngine::StartOrFail(switches); }
    std::string Read(const std::string& name) const { return test::ReadFile(File(name)); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }
    // The host acknowledges the next block and answers it with text.
    void HostAnswers(const std::string& text) {
        blocks.AnswerNext(std::string(1, peers::kAck) + peers::Frame(text));
    }

    DayClock day{test::LocalSeconds(2003, 3, 5, 10, 5)};
    BlockPacker packer;
    nvx::ProcessorModule previous_ = nullptr;
    peers::BlockHost blocks;
    peers::TcpHost host{[this](const std::string& in) { return blocks.Feed(in); }};
};

}  // namespace settle_test
