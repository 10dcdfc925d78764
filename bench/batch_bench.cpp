// Batch record search: a record near the end of generated batch files in the
// real line format (written by the engine's own batch writer), found by its
// record key, beside grep -c of the same key on the same files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_table.h"
#include "core/dates.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "txn/txn.h"

namespace bench {

namespace {

constexpr int kRounds = 9;
constexpr size_t kKeyLength = 7;

// A receipt as the receipt printer collects it: per line its length, its
// row, 3, 0 and its text.
std::string CollectedReceipt() {
    const char* lines[] = {"NORVALEX DEMO STORE",
                           "1 MAIN STREET",
                           "SPRINGFIELD",
                           "SALE",
                           "VISA ************1111",
                           "EXP **/**",
                           "AMOUNT USD 10.00",
                           "APPROVED 123456",
                           "THANK YOU"};
    std::string block;
    char row = 1;
    for (const char* text : lines) {
        block += static_cast<char>(std::string(text).size());
        block += row;
        block += '\x03';
        block += '\0';
        block += text;
        row = static_cast<char>(row + 2);
    }
    return block;
}

std::string KeyText(long n) {
    std::string key = std::to_string(n);
    return std::string(kKeyLength - key.size(), '0') + key;
}

// One sale's record as the batch writer writes it, with a place for the
// record key.
struct RecordTemplate {
    std::string text;
    size_t keyAt = 0;
};

RecordTemplate MakeTemplate() {
    nvx::ProcStore("C1", nvx::RequestText);
    for (int n = 0; n <= 20; ++n) nvx::PutField("", n);
    nvx::PutField("4111111111111111", 0);
    nvx::PutField("1225", 1);
    nvx::PutField("10.00", 2);
    nvx::ProcStore("12-13-2026", nvx::TxnDate);
    nvx::ProcStore("11:48:42", nvx::TxnTime);
    nvx::ProcStore("APPROVED 123456", nvx::ResponseText);
    nvx::ProcStore("A", nvx::TxnStatus);
    nvx::ProcStore("0000000", nvx::RecordKey);
    nvx::ProcStore("1", nvx::SequenceNumber);
    nvx::ProcStore(CollectedReceipt(), nvx::ReceiptBlock);
    RecordTemplate t;
    t.text = nvx::BatchRecordText(nvx::kRecordTwoLines, false, true);
    const std::string marker = "<" + nvx::MessageText(493) + ">";
    t.keyAt = t.text.find(marker) + marker.size();
    return t;
}

// Writes count records with the keys from first on; the open batch begins
// with its date line.
void WriteBatch(const std::string& path, const RecordTemplate& t, long first, long count,
                bool openBatch) {
    std::ofstream out(path, std::ios::binary);
    if (openBatch) out << "\"12-01-2026\"\r\n";
    std::string record = t.text;
    for (long i = 0; i < count; ++i) {
        record.replace(t.keyAt, kKeyLength, KeyText(first + i));
        out << record;
    }
}

}  // namespace

void BatchSearchSection(Table& table) {
    table.Section("Batch record search (milliseconds per search)");
    nvx::ResetEngineForTests();
    const std::string dir = ScratchDirectory("batch");
    nvx::ProcStore(std::string(NVX_SOURCE_DIR) + "/data/", nvx::ProgramDir);
    nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
    nvx::MessageText(0);
    nvx::ProcStore(dir + "/", nvx::DataDir);
    nvx::ProcStoreNum(-1, nvx::OperatingMode);
    nvx::ProcStore("A", nvx::MerchantLetters);
    nvx::ProcStore(nvx::TodayDate(), nvx::CurrentDate);
    const RecordTemplate t = MakeTemplate();
    const std::string base = dir + "/" + nvx::BatchFileBase() + "A.";
    const std::string open = base + nvx::MessageText(494);

    const auto measure = [&](const std::string& what, const std::string& key,
                             const std::vector<std::string>& files) {
        const bool found = nvx::FindInBatches(key) == -1;
        const double ours = MedianMicros(kRounds, 1, [&] { nvx::FindInBatches(key); }) / 1000;
        std::vector<std::string> grep = {"grep", "-c", key};
        grep.insert(grep.end(), files.begin(), files.end());
        const double g = MedianRunMicros(kRounds, grep) / 1000;
        table.Add({what, ours, g < 0 ? -1 : g, "grep -c"});
        if (!found) table.Note(what + ": the key was not found");
        return ours;
    };

    long key = 1;
    double perRecord[2] = {0, 0};
    const long sizes[2] = {10000, 100000};
    for (int s = 0; s < 2; ++s) {
        WriteBatch(open, t, key, sizes[s], true);
        const std::string wanted = KeyText(key + sizes[s] - 10);
        key += sizes[s];
        const double ms =
            measure("open batch, " + std::to_string(sizes[s]) + " records, key near the end",
                    wanted, {open});
        perRecord[s] = ms * 1e6 / static_cast<double>(sizes[s]);
    }
    char note[160];
    std::snprintf(note, sizeof note,
                  "%.0f bytes a record; %.0f ns a record over 10,000 and %.0f ns over 100,000",
                  static_cast<double>(t.text.size()), perRecord[0], perRecord[1]);
    table.Note(note);

    // History: a small open batch and 24 month files of 4,000 records each;
    // the key in the oldest.
    WriteBatch(open, t, key, 10, true);
    key += 10;
    std::vector<std::string> files = {open};
    for (int n = 0; n < 24; ++n) {
        files.push_back(base + nvx::MonthFileExtension(n));
        WriteBatch(files.back(), t, key, 4000, false);
        key += 4000;
    }
    measure("history: 24 month files of 4,000, key in the oldest", KeyText(key - 10), files);
    std::filesystem::remove_all(dir);
}

}  // namespace bench
