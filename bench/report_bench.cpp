// Reports: the open-batch report "RC" of a 100,000-record batch printed to
// a file, its sales total checked against an awk sum over the same batch
// file, and the history report "BD" walking back over 24 month files of
// 10,000 records, beside grep reading the same files. Each runs in a child
// process on an engine started by "I1" on a demonstration directory.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "bench_table.h"
#include "core/engine_reset.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "nvxdll32.h"
#include "txn/txn.h"

namespace bench {

namespace {

constexpr long kReportRecords = 100000;
constexpr int kHistoryMonths = 24;
constexpr long kMonthRecords = 10000;
constexpr int kRounds = 3;

int32_t Quiet(const char*) { return 0; }

bool StartEngine(const std::string& dir) {
    nvx::ResetEngineForTests();
    const std::string line = "\"I1\",\"-D -E" + dir + "\"";
    EngineRequest rec{};
    char answer[256] = {};
    rec.request = line.c_str();
    rec.requestLength = static_cast<uint16_t>(line.size());
    rec.answerBuffer = answer;
    rec.answerCapacity = sizeof answer;
    rec.notifyMode = 0;
    rec.notifyTarget = reinterpret_cast<void*>(&Quiet);
    return D32NXProcess(&rec) == 0;
}

// One approved sale a record, in the batch writer's own form; the amounts
// run from 1.00 to 90.99 so that the total is no round figure.
void WriteRecords(std::ofstream& out, long first, long count, const std::string& date) {
    nvx::ProcStore("C1", nvx::RequestText);
    for (int n = 0; n <= 20; ++n) nvx::PutField("", n);
    nvx::PutField("4111111111111111", 0);
    nvx::PutField("1249", 1);
    nvx::ProcStore(date, nvx::TxnDate);
    nvx::ProcStore("11:48:42", nvx::TxnTime);
    nvx::ProcStore("APPROVED 123456", nvx::ResponseText);
    nvx::ProcStore("A", nvx::TxnStatus);
    for (long i = first; i < first + count; ++i) {
        const long cents = 100 + (i * 37) % 9000;
        nvx::PutField(std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100), 2);
        nvx::ProcStore(std::to_string(i), nvx::SequenceNumber);
        out << nvx::BatchRecordText(nvx::kRecordTwoLines, false, false);
    }
}

// Runs the report code with a printer file and selector "Y" as the routing
// program runs it; seconds, or -1 when it was stopped.
// printed names the file in the working directory dir, where the report
// writes it: each round starts from no file.
double RunReport(const std::string& code, const std::string& dir, const std::string& printed) {
    std::filesystem::remove(dir + "/" + printed);
    nvx::ProcStore("\"" + code + "\",\"<HRD>" + printed + "<RPS>Y\"", nvx::RequestText);
    nvx::SplitRequestFields(0, 0);
    std::string stop;
    int32_t result = 0;
    const auto t0 = std::chrono::steady_clock::now();
    nvx::BatchOperation(stop, result);
    const auto t1 = std::chrono::steady_clock::now();
    return stop.empty() ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

// Count and cents of the grand-total line of the code totals, or -1, -1
// when the printout has none. The batch holds nothing but sales, so that
// line is the sales total whatever name the sale code's own row takes. The
// words are read in turn, not by column: a count wider than its column
// pushes the amount to the right.
std::pair<long, long> PrintedSales(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("  Total", 0) != 0) continue;
        std::istringstream words(line.substr(7));
        std::string count, amount, word;
        while (words >> word) {
            if (count.empty() && word.find_first_not_of("0123456789") == std::string::npos)
                count = word;
            else if (!count.empty() && word.find('.') != std::string::npos) {
                amount = word;
                break;
            }
        }
        amount.erase(0, amount.find_first_of("-0123456789"));
        const size_t dot = amount.find('.');
        if (count.empty() || amount.empty() || dot == std::string::npos) return {-1, -1};
        const bool negative = amount[0] == '-';
        const size_t from = negative ? 1 : 0;
        const long whole = std::atol(amount.substr(from, dot - from).c_str());
        const long cents = whole * 100 + std::atol(amount.substr(dot + 1, 2).c_str());
        return {std::atol(count.c_str()), negative ? -cents : cents};
    }
    return {-1, -1};
}

// Runs a shell command and gives its standard output.
std::string Output(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
}

}  // namespace

void ReportSection(Table& table) {
    table.Section("Reports (records per second)", Better::Higher);

    // "RC": the open batch of letter A.
    const std::string dir = DemonstrationDirectory();
    const std::string batch = dir + "/NORDEMOV.000";
    const std::vector<double> rc = InChild([&]() -> std::vector<double> {
        if (!StartEngine(dir)) return {};
        {
            std::ofstream out(batch, std::ios::binary);
            out << "\"" << nvx::ProcFetch(nvx::CurrentDate) << "\"\r\n";
            WriteRecords(out, 1, kReportRecords, nvx::ProcFetch(nvx::CurrentDate));
        }
        std::vector<double> seconds;
        for (int r = 0; r < kRounds; ++r) seconds.push_back(RunReport("RC", dir, "RC.PRN"));
        std::sort(seconds.begin(), seconds.end());
        const auto [count, cents] = PrintedSales(dir + "/RC.PRN");
        return {seconds[kRounds / 2], static_cast<double>(count), static_cast<double>(cents)};
    });
    const std::vector<std::string> awk = {
        "awk", "-F", "\",\"", "/^\"C1\"/ { n++; s += $4 } END { printf \"%d %.0f\\n\", n, s * 100 }", batch};
    const double awkMs = MedianRunMicros(kRounds, awk) / 1e6;
    long awkCount = -1;
    double awkCents = -1;
    std::sscanf(Output("awk -F '\",\"' '/^\"C1\"/ { n++; s += $4 } END { printf \"%d %.0f\\n\", n, s * 100 }' '" +
                       batch + "'")
                    .c_str(),
                "%ld %lf", &awkCount, &awkCents);
    if (rc.size() == 3 && rc[0] > 0 && rc[1] < 0) {
        table.Note("RC printout has no totals line");
    } else if (rc.size() == 3 && rc[0] > 0) {
        table.Add({"RC, 100,000 records to a file", kReportRecords / rc[0],
                   awkMs > 0 ? kReportRecords / awkMs : -1, "awk sum of the same file"});
        const bool agree = static_cast<long>(rc[1]) == awkCount && static_cast<long>(rc[2]) == static_cast<long>(awkCents);
        char note[200];
        std::snprintf(note, sizeof note, "RC total %s the awk sum: %ld records, %.2f (awk %ld, %.2f)",
                      agree ? "equals" : "DIFFERS FROM", static_cast<long>(rc[1]), rc[2] / 100, awkCount,
                      awkCents / 100);
        table.Note(note);
    } else {
        table.Note("RC did not run");
    }
    std::filesystem::remove_all(dir);

    // "BD": 24 month files back from this month, the offline-group file
    // holding a few of their records.
    const std::string hist = DemonstrationDirectory();
    std::vector<std::string> files;
    const std::vector<double> bd = InChild([&]() -> std::vector<double> {
        if (!StartEngine(hist)) return {};
        for (int n = 0; n < kHistoryMonths; ++n) {
            std::ofstream out(hist + "/NORDEMOV." + nvx::MonthFileExtension(n), std::ios::binary);
            WriteRecords(out, 1 + n * kMonthRecords, kMonthRecords, nvx::ProcFetch(nvx::CurrentDate));
        }
        {
            std::ofstream inb(nvx::ProcFetch(nvx::InboundBatchFile), std::ios::binary);
            WriteRecords(inb, 7, 5, nvx::ProcFetch(nvx::CurrentDate));
        }
        std::vector<double> seconds;
        for (int r = 0; r < kRounds; ++r) seconds.push_back(RunReport("BD", hist, "BD.PRN"));
        std::sort(seconds.begin(), seconds.end());
        return {seconds[kRounds / 2]};
    });
    for (const auto& e : std::filesystem::directory_iterator(hist))
        if (e.path().filename().string().rfind("NORDEMOV.", 0) == 0 && e.path().extension() != ".000")
            files.push_back(e.path().string());
    std::vector<std::string> grep = {"grep", "-c", "APPROVED"};
    grep.insert(grep.end(), files.begin(), files.end());
    const double grepSeconds = MedianRunMicros(kRounds, grep) / 1e6;
    const double records = static_cast<double>(kHistoryMonths) * kMonthRecords;
    if (bd.size() == 1 && bd[0] > 0)
        table.Add({"BD, 24 month files of 10,000 records", records / bd[0],
                   grepSeconds > 0 ? records / grepSeconds : -1, "grep -c of the same files"});
    else
        table.Note("BD did not run");
    std::filesystem::remove_all(hist);
}

}  // namespace bench
