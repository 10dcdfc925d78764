/*
 * Builds the file name for the current run mode and leaves it both in the caller's string and in
 * the BatchFileName slot. A history range spans several calls: the caller holds the month reached,
 * while a static record holds the original dates and the closing month. The first call shifts the
 * filter slots down over the two date slots and the last one shifts them back, so a range must be
 * walked until its period comes back empty.
 */
#include "txn/op_data_file.h"

#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/saved_requests.h"

namespace nvx {

namespace {

// The copies of request fields 0..20 that serve as the operator's filters;
// a history range keeps its start and end dates in the first two.
constexpr int kRangeStartSlot = SavedField0;
constexpr int kRangeEndSlot = SavedField0 + 1;
constexpr int kFiltersBelow = SavedField0 + 2;
constexpr int32_t kMovedFilters = 16;  // 311 + 0..16 take 313 + 0..16 while a range runs
constexpr int32_t kTakeBackKeepMode = 2;

// The dates are kept as the slots held them, before DateWithDash, so that the closing call can put
// them back unchanged.
struct HistoryRange {
    std::string rangeStart;
    std::string rangeEnd;
    std::string endPeriod;
    void reset() { *this = HistoryRange{}; }
};

HistoryRange& Range() {
    static HistoryRange range;
    return range;
}

void ResetRange() { Range().reset(); }
NVX_REGISTER_RESET(ResetRange);

std::string TwoDigits(int32_t v) {
    std::string t = std::to_string(v);
    return t.size() < 2 ? "0" + t : t;
}

// 202312 gives month 13, which becomes month 01 of the next year: 202401. Leading zeros matter
// because periods are compared as text, which follows the calendar only at a fixed width.
std::string NextMonth(const std::string& period) {
    int32_t year = TextToNum(LeftText(period, 4));
    int32_t month = TextToNum(MidText(period, 5, 2)) + 1;
    if (month > 12) {
        month = 1;
        ++year;
    }
    std::string y = std::to_string(year);
    while (y.size() < 4) y = "0" + y;
    return y + TwoDigits(month);
}

// One step of a history range; the name of the month's file, or " ".
std::string HistoryStep(const std::string& base, char letter, std::string& period) {
    HistoryRange& r = Range();
    // On later calls of a range the start slot already holds the first moved filter, not the start
    // date.
    WriteLog("FILC:" + ProcFetch(kRangeStartSlot) + period + r.endPeriod);
    if (period.empty()) {
        r.rangeStart = ProcFetch(kRangeStartSlot);
        r.rangeEnd = ProcFetch(kRangeEndSlot);
        const std::string start = DateWithDash(r.rangeStart);
        const std::string end = DateWithDash(r.rangeEnd);
        period = LeftText(start, 6);
        r.endPeriod = LeftText(end, 6);
        ProcStore(start, RangeStartDate);
        ProcStore(end, RangeEndDate);
        // The field filters line up with request field 0 while the range runs.
        for (int32_t i = 0; i <= kMovedFilters; ++i)
            ProcStore(ProcFetch(kFiltersBelow + i), kRangeStartSlot + i);
    } else if (period <= r.endPeriod) {
        period = NextMonth(period);
    } else {
        // The copy back runs from the top slot down because each target lies two above its source;
        // going up would overwrite filters not yet read.
        period.clear();
        for (int32_t i = kMovedFilters; i >= 0; --i)
            ProcStore(ProcFetch(kRangeStartSlot + i), kFiltersBelow + i);
        // The dates return only after the loop, which reads moved filters from these two slots.
        ProcStore(r.rangeEnd, kRangeEndSlot);
        ProcStore(r.rangeStart, kRangeStartSlot);
    }
    if (period.empty()) return " ";
    // The extension is the year's last digit and the month: 202312 gives .312.
    return base + letter + "." + RightText(period, 3);
}

}  // namespace

void OperationFileName(std::string& fileName, int32_t merchantPos, std::string& period) {
    const std::string base = ProcFetch(BatchBase);
    const int32_t code = ProcFetchNum(RunMode);
    const char op = code > 0 && code < 256 ? static_cast<char>(code) : '\0';
    std::string name;
    int32_t message = 0;
    switch (op) {
        case 'E':
            name = ProcFetch(InboundBatchFile);
            break;
        case 'I':
            name = base + "Y.";
            message = 544;
            break;
        case 'F':
            name = base + "Y.";
            message = 543;
            break;
        case 'L':
            name = base + "G.000";
            break;
        case 't':
            // The setup keeps the card-range file's whole name, its
            // extension (message 607) included.
            name = ProcFetch(BinTableFile);
            break;
        case 'M':
            name = ProcFetch(FilePrefix);
            message = 522;
            break;
        case 'V':
            name = ProcFetch(FilePrefix);
            message = 513;
            break;
        case 'R':
            name = ProcFetch(DataPath);
            message = 538;
            break;
        case 'm':
            name = ProcFetch(ProgramDir) + kTableFilePrefix + "DATAB.TBL";
            break;
        case 'n': {
            std::string tag = kContextTagTable;
            int32_t mode = kTakeBackKeepMode;
            SaveRequestContext(tag, mode);
            // Field 0 supplies the extension, so it must be read before the field slots are
            // cleared.
            name = ProcFetch(ProgramDir) + kTableFilePrefix + "DATAB." + GetField(0);
            ClearFieldSlots();
            break;
        }
        default: {
            const std::string letters = ProcFetch(MerchantLetters);
            // A position without a letter gives the name " " and leaves period untouched, so a
            // blank name alone does not mean that a range has ended.
            const std::string letter = MidText(letters, merchantPos, 1);
            if (letter.empty() || letter == " ")
                name = " ";
            else if (op == 'H')
                name = HistoryStep(base, letter[0], period);
            else
                name = base + letter + ".000";
            break;
        }
    }
    // The message text completes the name, so rewording one of these messages changes which file
    // is named.
    if (message != 0) name += MessageText(message);
    fileName = name;
    ProcStore(name, BatchFileName);
}

}  // namespace nvx
