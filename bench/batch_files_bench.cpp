// Batch-file search and rewrite: a void, an adjustment and a duplicate test
// whose sale is the last record of a 100,000-line open batch, each beside
// grep -c of the same account on the same file. The void's pass writes the
// work file and leaves it for the approval, the adjustment's pass replaces
// the batch; both hold the batch's lock and flush what they write.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "bench_table.h"
#include "core/codes_menu_tables.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "txn/txn.h"

namespace bench {

namespace {

constexpr int kRounds = 9;
constexpr int kRecords = 50000;  // with the date line: 100,001 lines
constexpr int32_t kProcessor = 'A';

void Module() {
    if (nvx::ProcFetchNum(nvx::OpCode) == 2 &&
        nvx::LeftText(nvx::ProcFetch(nvx::ResponseText), 2) == "AP")
        nvx::ProcStore("-1", nvx::ResultText);
}

std::string Account(int n) {
    char a[20];
    std::snprintf(a, sizeof a, "41%014d", n);
    return a;
}

std::string Batch() {
    std::string text = "\"03-05-2003\"\r\n";
    for (int n = 1; n <= kRecords; ++n) {
        char key[16];
        std::snprintf(key, sizeof key, "%07d", n);
        std::string main = "\"C1\",\"" + Account(n) + "\",\"1210\",\"12.50\"";
        for (int i = 3; i <= 20; ++i) main += ",\"\"";
        text += main + "\r\n\"03-05-2003\",\"10:00:00\",\"AP" + std::string(key + 1) + "\",\"A" +
                std::string(key + 1) + "\",\"<RCB>" + key + "\",\"" + std::string(key + 1) +
                "\"\r\n";
    }
    return text;
}

// The credit menu of a sale, its void and its adjustment, and the fields
// they are made of.
void Setup(const std::string& dir) {
    nvx::ResetEngineForTests();
    nvx::RegisterProcessorModule(kProcessor, &Module);
    nvx::ProcStore(std::string(NVX_SOURCE_DIR) + "/data/", nvx::ProgramDir);
    nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
    nvx::MessageText(0);
    nvx::ProcStore(dir + "/", nvx::DataDir);
    nvx::ProcStore("..", nvx::DecimalChar);
    nvx::CodesText(
        "ACT\x01\x5c\x13"
        "Account|X");
    nvx::CodesText(
        "EXP\x01\x54\x04"
        "Expiry|X");
    nvx::CodesText(
        "AMT\x05\x51\x0c"
        "Amount|0");
    nvx::CodesText("~");
    int32_t n = 0;
    nvx::MenuText(n, -2, 0);
    const char* cells[] = {"C |CREDIT|", "S1|  C1 SALE,ACT EXP AMT |", "V1|  C2 VOID,ACT EXP AMT |",
                           "E1|  CE ADJUSTMENT,ACT EXP AMT |"};
    std::string table;
    for (int c = 0; c < 4; ++c) {
        nvx::ProcStore(cells[c], nvx::ResultText);
        n = 0;
        nvx::MenuText(n, 1, c);
        if (c > 0) table += std::string(cells[c]).substr(5, 2) + '\x01' + static_cast<char>(c);
    }
    n = 0;
    nvx::MenuText(n, -1, 0);
    nvx::ProcStore(table, nvx::TxCodeTable);
    for (int32_t e = 0; e < 12; ++e) nvx::ProcStoreNum(kProcessor, nvx::MerchantProcessor + e);
    nvx::ProcStoreNum(kProcessor, nvx::InstallCode1);
    nvx::ProcStore("A", nvx::MerchantLetters);
    nvx::ProcStore("NORVALE", nvx::BatchBase);
    nvx::ProcStoreNum(0, nvx::SearchField);
}

// One search of the last sale with the code and flag; false when not found.
bool Search(const std::string& code, int32_t flag) {
    nvx::ProcStore("\"" + code + "\",\"" + Account(kRecords) + "\",\"1210\",\"12.50\"",
                   nvx::RequestText);
    nvx::SplitRequestFields(0, 0);
    int32_t mode = -3;
    nvx::Showf(mode);
    nvx::FindBatchTransaction(flag, code);
    return flag == -1;
}

}  // namespace

void BatchFilesSection(Table& table) {
    table.Section(
        "Batch-file search and update pass, sale in the last of 100,001 lines (milliseconds)");
    const std::string dir = ScratchDirectory("batchfiles");
    const std::string path = dir + "/NORVALEA.000";
    const std::string batch = Batch();
    const std::vector<double> ours = InChild([&] {
        Setup(dir);
        bool found = true;
        // Each pass starts from the same batch, written anew before the
        // clock starts.
        const auto pass = [&](const char* code, int32_t flag) {
            std::vector<double> ms;
            for (int r = 0; r < kRounds; ++r) {
                std::ofstream(path, std::ios::binary | std::ios::trunc) << batch;
                const auto t0 = std::chrono::steady_clock::now();
                found = Search(code, flag) && found;
                ms.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count());
            }
            std::sort(ms.begin(), ms.end());
            return ms[ms.size() / 2];
        };
        return std::vector<double>{pass("C2", -1), pass("CE", -1), pass("C1", 0),
                                   found ? 1.0 : 0.0};
    });
    std::ofstream(path, std::ios::binary | std::ios::trunc) << batch;
    const double g = MedianRunMicros(kRounds, {"grep", "-c", Account(kRecords), path}) / 1000;
    if (ours.size() != 4) {
        table.Note("batch-file passes: the measuring process failed");
        return;
    }
    table.Add({"void: search and update pass, work file left", ours[0], g, "grep -c"});
    table.Add({"adjustment: search and update pass, batch replaced", ours[1], g, "grep -c"});
    table.Add({"duplicate test: search only", ours[2], g, "grep -c"});
    if (ours[3] == 0) table.Note("batch-file passes: the last sale was not found");
}

}  // namespace bench
