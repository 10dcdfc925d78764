// The per-letter totals file: for each batch letter the counts and amounts
// by transaction code of the month (period 1) and of the year (period 2).
// The end-of-day pass writes it from the running totals of the day just
// totalled; a report of the open batch, or of the history from the first of
// the current month, reads it back, so that its month and year columns take
// in what earlier days brought.
//
// One line a transaction code, every value in double quotes:
//   code, count 1, count 2, amount 1, amount 2, second amount 1, second amount 2
// Counts are whole numbers; amounts have two decimals. The month change of
// the daily rollover empties the period-1 values.
#include <string>
#include <vector>

#include "batch/batch_helpers.h"
#include "batch/report_routines.h"
#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/engine_log.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "platform/files.h"
#include "setup/setup.h"

namespace nvx {

namespace {

// Keys of the code totals: amount, second amount and count, each with the
// period added (0 this report, 1 month, 2 year).
constexpr int32_t kAmountKey = 0;
constexpr int32_t kSecondKey = 10;
constexpr int32_t kCountKey = 20;
constexpr int32_t kCellWidth = 4;

std::string FilePath(const Text& batchFile) {
    std::string path = LetterTotalsFileName(batchFile);
    ResolveDataPath(path, 0, kBaseDataDir);
    return NativeFileName(path);
}

}  // namespace

Text LetterTotalsFileName(const Text& batchFile) {
    const Text letter = MidText(batchFile, TextLength(batchFile) - 4, 1);
    return LeftText(ProcFetch(BatchBase), 6) + "T" + letter + "." +
           MessageText(MsgLetterTotalsExtension);
}

namespace {

// The totals file's text from the running totals of the month and year.
std::string TotalsText(const std::string& path, int32_t stCell, int32_t cellCount) {
    const Text cells = ProcFetch(TxCodeTable);
    std::vector<std::string> lines;
    // A code the setup no longer lists keeps the totals it had: a
    // changed code list never wipes a year's figures.
    if (const auto old = platform::ReadLines(path)) {
        for (const std::string& line : *old) {
            const std::vector<std::string> v = setup::SplitQuotedLine(line);
            if (!v.empty() && !v[0].empty() && CodeRow(v[0]) == 0) lines.push_back(line);
        }
    }
    for (int32_t c = 1; c < cellCount; ++c) {
        const Text year = TotalOf(kCountKey + 2, c);
        if (c == stCell || AmountSign(year) == 0) continue;
        const Text code = MidText(cells, (c - 1) * kCellWidth + 1, 2);
        std::vector<std::string> v = {code,
                                      TotalOf(kCountKey + 1, c),
                                      year,
                                      FormatAmountText2(TotalOf(kAmountKey + 1, c)),
                                      FormatAmountText2(TotalOf(kAmountKey + 2, c)),
                                      FormatAmountText2(TotalOf(kSecondKey + 1, c)),
                                      FormatAmountText2(TotalOf(kSecondKey + 2, c))};
        lines.push_back(setup::JoinQuotedLine(v));
    }
    return platform::JoinLines(lines, platform::LineEnd::CRLF);
}

bool WriteTotals(const std::string& path, const std::string& text) {
    if (platform::WriteFileAtomic(path, text)) return true;
    WriteLog("no file:" + path);
    return false;
}

}  // namespace

void LetterTotalsFile(int32_t& mode, const Text& batchFile, int32_t& stCell, int32_t& cellCount) {
    const std::string path = FilePath(batchFile);
    if (mode != 0) {
        WriteTotals(path, TotalsText(path, stCell, cellCount));
        return;
    }
    const auto read = platform::ReadLines(path);
    if (!read) return;
    // A history report from the first of the current month collects the
    // month itself: the file's month figures then only take the month out
    // of the year figures, which the report's own records put back.
    const bool monthStart = ProcFetchNum(MonthStartFlag) == -1;
    for (const std::string& line : *read) {
        if (line.empty()) continue;
        const std::vector<std::string> v = setup::SplitQuotedLine(line);
        if (v.size() < 3) {
            WriteLog("Totals line skipped:" + path + " " + LeftText(line, 40));
            continue;
        }
        const int32_t row = CodeRow(v[0]);
        if (row == 0) continue;
        auto value = [&](size_t i) { return i < v.size() ? v[i] : std::string(); };
        // Counts stand as whole numbers, amounts with their decimals.
        const std::string pairs[3][2] = {{value(1), value(2)},
                                         {NormalizeAmount(value(3)), NormalizeAmount(value(4))},
                                         {NormalizeAmount(value(5)), NormalizeAmount(value(6))}};
        const int32_t bases[3] = {kCountKey + 1, kAmountKey + 1, kSecondKey + 1};
        for (int k = 0; k < 3; ++k) {
            const Text month = AddNumText(pairs[k][0], "0");
            const Text year = AddNumText(pairs[k][1], "0");
            BookTotal(bases[k] + 1, row, year, true);
            if (monthStart)
                BookTotal(bases[k] + 1, row, month, false);
            else
                BookTotal(bases[k], row, month, true);
        }
    }
}

std::string LetterTotalsWithDay(const Text& batchFile, const CodeTotalsByRow& day) {
    // The rows as the batch operation counts them: one a cell of the code
    // table, the grand total last; the settlement's own row is left out.
    const Text cells = UpperText(ProcFetch(TxCodeTable));
    int32_t cellCount = TextLength(cells) / kCellWidth + 1;
    int32_t stCell = (FindText(cells, "ST") + 3) / kCellWidth;
    if (stCell == 0) stCell = (FindText(cells, "X3") + 3) / kCellWidth;
    Text none;
    AmountTotals(kClearLowTotals, 0, 0, none);
    ProcStoreNum(0, MonthStartFlag);
    int32_t read = 0;
    LetterTotalsFile(read, batchFile, stCell, cellCount);
    for (const auto& [row, values] : day) {
        if (row < 1 || row >= cellCount || row == stCell) continue;
        for (size_t k = 0; k < values.size(); ++k) {
            const int32_t key = static_cast<int32_t>(10 * k);
            BookTotal(key + 1, row, values[k]);
            BookTotal(key + 2, row, values[k]);
        }
    }
    std::string text = TotalsText(FilePath(batchFile), stCell, cellCount);
    AmountTotals(kClearLowTotals, 0, 0, none);
    return text;
}

bool WriteLetterTotals(const Text& batchFile, const std::string& text) {
    return WriteTotals(FilePath(batchFile), text);
}

}  // namespace nvx
