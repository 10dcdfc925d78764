// Batch-file figures, median of repeated rounds, printed beside `grep -c` of
// the same key on the same file: the search and update pass of a void whose
// sale is the last record of a 100,000-line batch (the work file written and
// left for the approval), the same pass that replaces the batch (an
// adjustment), and the search alone (a duplicate test).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "core/core.h"
#include "txn/txn.h"

namespace {

using Clock = std::chrono::steady_clock;
// The count is odd, so Median's middle element is the true median: 11 figures sorted, index 5.
constexpr int kRounds = 11;
constexpr int kRecords = 50000;  // with the date line: 100,001 lines
constexpr int32_t kProcessor = 'A';

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Answers only operation 2, and only when the response text starts with "AP", as the response
// field in the records that Batch writes does ("AP000001"). In every other case ResultText stays
// as it was.
void Module() {
    if (nvx::ProcFetchNum(nvx::OpCode) == 2 &&
        nvx::LeftText(nvx::ProcFetch(nvx::ResponseText), 2) == "AP")
        nvx::ProcStore("-1", nvx::ResultText);
}

// Pads n to 14 digits behind "41", 16 in all: 50000 gives 4100000000050000. Each record thus has
// its own account, and the last one's occurs once in the file.
std::string Account(int n) {
    char a[20];
    std::snprintf(a, sizeof a, "41%014d", n);
    return a;
}

std::string Batch() {
    std::string text = "\"03-05-2003\"\r\n";
    for (int n = 1; n <= kRecords; ++n) {
        char key[16];
        // Seven digits, zero-filled. The fields below that use key + 1 drop the first: record
        // 50000 has "0050000" after <RCB> and "050000" elsewhere.
        std::snprintf(key, sizeof key, "%07d", n);
        std::string main = "\"C1\",\"" + Account(n) + "\",\"1210\",\"12.50\"";
        // Account, expiry and amount are fields 0 to 2 after the code, so 3 to 20 are filled with
        // empty ones to make 21.
        for (int i = 3; i <= 20; ++i) main += ",\"\"";
        text += main + "\r\n\"03-05-2003\",\"10:00:00\",\"AP" + std::string(key + 1) + "\",\"A" +
                std::string(key + 1) + "\",\"<RCB>" + key + "\",\"" + std::string(key + 1) +
                "\"\r\n";
    }
    return text;
}

void Menu() {
    int32_t n = 0;
    nvx::MenuText(n, -2, 0);
    const char* cells[] = {"C |CREDIT|", "S1|  C1 SALE,ACT EXP AMT |", "V1|  C2 VOID,ACT EXP AMT |",
                           "E1|  CE ADJUSTMENT,ACT EXP AMT |"};
    std::string table;
    for (int c = 0; c < 4; ++c) {
        nvx::ProcStore(cells[c], nvx::ResultText);
        n = 0;
        nvx::MenuText(n, 1, c);
        // Adds four bytes for each transaction cell: the code at offset 5, a byte 1 and the cell's
        // index. "S1|  C1 SALE..." as cell 1 gives "C1", 1, 1. Cell 0 is the heading and gets no
        // entry.
        if (c > 0) table += std::string(cells[c]).substr(5, 2) + '\x01' + static_cast<char>(c);
    }
    n = 0;
    nvx::MenuText(n, -1, 0);
    nvx::ProcStore(table, nvx::TxCodeTable);
}

// One search of the request line with code and flag; its time in ms.
double Search(const std::string& line, const std::string& code, int32_t flag) {
    // The request is stored before it is split, and all preparation is done before the clock
    // starts, so only FindBatchTransaction is timed.
    nvx::ProcStore(line, nvx::RequestText);
    nvx::SplitRequestFields(0, 0);
    int32_t mode = -3;
    nvx::Showf(mode);
    const auto t0 = Clock::now();
    nvx::FindBatchTransaction(flag, code);
    const auto t1 = Clock::now();
    if (flag != -1) std::fprintf(stderr, "%s not found\n", code.c_str());
    return Ms(t0, t1);
}

// The shell's start is part of the time. Key and path stand in single quotes, so neither may
// contain one. The key is in the last record, so even a grep that stops at its first match reads
// nearly the whole file.
double Grep(const std::string& key, const std::string& path) {
    const std::string cmd = "grep -c '" + key + "' '" + path + "' >/dev/null";
    const auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "grep found nothing\n");
    return Ms(t0, Clock::now());
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/nvxbench.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 1;
    const std::string dir = tmpl;
    nvx::ResetEngineForTests();
    nvx::RegisterProcessorModule(kProcessor, &Module);
    nvx::ProcStore(std::string(NVX_DATA_DIR) + "/", nvx::ProgramDir);
    nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
    nvx::MessageText(0);
    nvx::ProcStore(dir + "/", nvx::DataDir);
    nvx::ProcStore("..", nvx::DecimalChar);
    // The literal is split after the last escape because the "A" and "cc" of "Account" are hex
    // digits and would otherwise be read as part of \x13.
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
    Menu();
    for (int32_t n = 0; n < 12; ++n) nvx::ProcStoreNum(kProcessor, nvx::MerchantProcessor + n);
    nvx::ProcStoreNum(kProcessor, nvx::InstallCode1);
    nvx::ProcStore("A", nvx::MerchantLetters);
    nvx::ProcStore("NORVALE", nvx::BatchBase);
    nvx::ProcStoreNum(0, nvx::SearchField);

    // Must agree with the slots set above: DataDir, then BatchBase "NORVALE", the merchant letter
    // "A" and the extension.
    const std::string path = dir + "/NORVALEA.000";
    const std::string batch = Batch();
    const std::string last = Account(kRecords);
    auto request = [&](const char* code) {
        return "\"" + std::string(code) + "\",\"" + last + "\",\"1210\",\"12.50\"";
    };

    std::vector<double> voidPass, adjustPass, duplicate, grep;
    for (int round = 0; round < kRounds; ++round) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the first search. It is written once a round, and the later passes and grep work on what
        // the earlier ones left.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << batch;
        voidPass.push_back(Search(request("C2"), "C2", -1));
        adjustPass.push_back(Search(request("CE"), "CE", -1));
        duplicate.push_back(Search(request("C1"), "C1", 0));
        grep.push_back(Grep(last, path));
    }
    const double g = Median(grep);
    std::printf(
        "Batch files: %d lines (%.1f MB), the sale searched for is the last record; median of %d\n",
        kRecords * 2 + 1, static_cast<double>(batch.size()) / 1e6, kRounds);
    std::printf("  %-52s %9s %9s\n", "", "ms", "x grep");
    const struct {
        const char* what;
        double ms;
    } rows[] = {
        {"void: search and update pass (work file left)", Median(voidPass)},
        {"adjustment: search and update pass (batch replaced)", Median(adjustPass)},
        {"duplicate test: search only", Median(duplicate)},
        {"grep -c of the same key on the same file", g},
    };
    for (const auto& r : rows) std::printf("  %-52s %9.2f %9.2f\n", r.what, r.ms, r.ms / g);
    std::filesystem::remove_all(dir);
    return 0;
}
