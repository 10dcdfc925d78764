// "I1" on a working directory whose open batch of the day holds many
// records: the start reads the batch's date line and nothing of its records,
// so its cost does not grow with the batch. (Only the first start of a new
// day goes through the batch of the day before: the automatic settlement
// totals it and rolls it over.) The bytes the process reads (rchar of
// /proc/self/io, which counts every read from a file, cached or not) are
// compared with those of a start on a batch of no records.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/started_engine.h"

namespace {

using namespace nvx;

int64_t BytesReadSoFar() {
    std::ifstream in("/proc/self/io");
    std::string key;
    int64_t value = -1;
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

class StartupOpenBatch : public test::StartedEngine {
  public:
    // The open batch files of a mode's base name.
    std::vector<std::filesystem::path> OpenBatches(const std::string& base) {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind(base, 0) == 0 && e.path().extension() == ".000") out.push_back(e.path());
        }
        return out;
    }

    // The bytes a fresh start of the engine reads.
    int64_t StartReads(const std::string& switches) {
        ResetEngineForTests();
        const int64_t before = BytesReadSoFar();
        StartOrFail(switches);
        return BytesReadSoFar() - before;
    }
};

struct ModeCase {
    const char* switches;
    const char* base;  // of the mode's batch files
};
const ModeCase kModes[] = {{"-D", "NORDEMO"}, {"", "NORVALE"}};

TEST_F(StartupOpenBatch, StartReadsNoRecordOfTheOpenBatch) {
    ASSERT_GE(BytesReadSoFar(), 0) << "no /proc/self/io";
    StartOrFail();
    // One sale gives the record that the batch then holds many times.
    const std::string answer = Request("\"C1\",\"4111111111111111\",\"1249\",\"10.00\"");
    ASSERT_EQ(LeftText(answer, 1), "Y") << answer;
    // The open batch of the sale's merchant: the one that holds a record.
    std::string letter, dateLine, record;
    for (const auto& path : OpenBatches("NORDEMO")) {
        std::ifstream in(path, std::ios::binary);
        std::string first, rest, line;
        std::getline(in, first);
        while (std::getline(in, line)) rest += line + "\n";
        if (rest.empty()) continue;
        ASSERT_TRUE(letter.empty()) << "two open batches hold the sale";
        letter = path.stem().string().substr(7);
        dateLine = first;
        record = rest;
    }
    ASSERT_FALSE(record.empty());

    for (const ModeCase& m : kModes) {
        SCOPED_TRACE(std::string("switches \"") + m.switches + "\"");
        StartReads(m.switches);  // the mode's open batches exist from here on
        const std::filesystem::path batch = dir.file(std::string(m.base) + letter + ".000");
        ASSERT_TRUE(std::filesystem::exists(batch)) << batch;
        const long kCounts[] = {0, 100000};
        int64_t reads[2] = {};
        uintmax_t size = 0;
        for (int i = 0; i < 2; ++i) {
            {
                std::ofstream out(batch, std::ios::binary | std::ios::trunc);
                out << dateLine << "\n";
                for (long n = 0; n < kCounts[i]; ++n) out << record;
            }
            size = std::filesystem::file_size(batch);
            reads[i] = StartReads(m.switches);
        }
        // The records are millions of bytes; a start that read them, or a
        // good part of them, reads that much more than a start on none.
        ASSERT_GT(size, 10'000'000u);
        EXPECT_LT(reads[1] - reads[0], 256 * 1024) << reads[1] << " bytes read against " << reads[0];
        // The batch is as it was: the start moved no record.
        EXPECT_EQ(std::filesystem::file_size(batch), size);
    }
}

}  // namespace
