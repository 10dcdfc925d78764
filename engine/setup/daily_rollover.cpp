#include <filesystem>
#include <optional>

#include "batch/batch.h"
#include "core/core.h"
#include "platform/files.h"
#include "setup/setup.h"

namespace nvx {
namespace {

// A record stays in the batch file while it is pending: its status (slot
// 48, which the record reader takes from the extension) is empty or begins
// with "A" or "C", and it is a pre-authorization ("C4", "GA") or, while
// slot 410 is 0, a "CA".
bool Pending() {
    const std::string code = ProcFetch(RequestText);
    const std::string status = ProcFetch(TxnStatus);
    const char s0 = status.empty() ? 'A' : status[0];
    if (s0 != 'A' && s0 != 'C') return false;
    return code == "C4" || code == "GA" || (code == "CA" && ProcFetchNum(CAPendingSwitch) == 0);
}

// The records of a batch file, each as the record writer writes it, their
// accounts scrambled as every batch write stores them.
// The file is read with the record reader (two-line records, or the
// extension on the record's own line); a first line that is no date line is
// a record too.
void SortRecords(const std::string& path, bool keepAll, std::string& keep, std::string& archived) {
    int32_t f = 0;
    std::string first;
    ReadFileLine(path, f, first);
    const std::vector<std::string> dateValue = setup::SplitQuotedLine(first);
    const std::string d = dateValue.empty() ? std::string() : dateValue[0];
    if (d.empty() || d[0] < '0' || d[0] > '9') ReadFileLine(std::string(), f, first);
    for (;;) {
        int32_t ended = 0;
        ReadRequestRecord(path, kSplitExtension, ended);
        if (ended != 0) break;
        if (keepAll || Pending()) keep += RequestRecordText(-1, 1);
        else archived += RequestRecordText(-1, 1);
    }
    ReadFileLine(std::string(), f, first);
}

// Whether anything but the date line holds text.
bool HasRecordLine(const std::vector<std::string>& lines) {
    for (size_t i = 1; i < lines.size(); ++i)
        if (!TrimRightText(lines[i]).empty()) return true;
    return false;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    return platform::WriteFileAtomic(NativeFileName(path), platform::JoinLines(lines, platform::LineEnd::LF));
}

std::optional<std::vector<std::string>> ReadLines(const std::string& path) {
    return platform::ReadLines(NativeFileName(path));
}

}  // namespace

void DailyFileRollover(int32_t mode, const std::string& name) {
    const std::string today = TodayDate();
    const std::string todayYMD = DateWithSlash(today);
    const std::string ext = "." + MidText(todayYMD, 2, 3);
    ProcStore(ext, ArchiveExtension);
    if (mode != 0 && mode != 2) {
        for (int k = 0; k < kRequestFieldCount; ++k) ProcStore(std::string(), RequestField0 + k);
        PutField(ProcFetch(YesLetter), 0);
        PutField(name, 1);
        ProcStore("ED", RequestText);
        // The day's totals go into the letter's totals file before the
        // records move.
        std::string none;
        int32_t settled = 0;
        BatchOperation(none, settled);
        if (mode == 1 && ProcFetchNum(167) != 0) {
            std::string record;
            int32_t position = ProcFetchNum(MerchantIndex);
            RunMerchantOp(record, position, 2);
        }
    }
    std::string path = name;
    ResolveDataPath(path, 0, kBaseDataDir);
    // The batch file as it is spelled on disk, so that its backup and
    // archive names follow that spelling.
    path = NativeFileName(path);
    const std::string base = LeftText(path, TextLength(path) - 3);
    const std::string dateLine = "\"" + today + "\"";
    auto read = ReadLines(path);
    if (!read) {
        if (!WriteLines(path, {dateLine})) WriteLog("no file: " + path);
        WriteLog(MessageText(640));
        return;
    }
    std::vector<std::string> lines = *read;
    std::string d;
    bool dateFirst = false;
    if (!lines.empty()) {
        std::vector<std::string> first = setup::SplitQuotedLine(lines[0]);
        d = first.empty() ? std::string() : first[0];
        dateFirst = !d.empty() && d[0] >= '0' && d[0] <= '9';
    }
    if (d.empty()) d = today;
    const bool onlyDate = dateFirst && !HasRecordLine(lines);
    const std::string dYMD = DateWithSlash(dateFirst ? d : today);
    const bool monthChanged = LeftText(todayYMD, 4) != LeftText(dYMD, 4);

    if (mode != 0 || (monthChanged && !onlyDate)) {
        // The batch file is first kept whole under the backup name, then the
        // new batch file and the archive are written complete; a failure on
        // the way leaves the records in at least one of them.
        const std::string backup = base + MessageText(mode == 0 || mode == 2 ? 537 : 536);
        std::error_code ec;
        std::filesystem::remove(backup, ec);
        if (!platform::ReplaceFile(path, backup)) {
            WriteLog("rename failed: " + path + " -> " + backup);
            WriteLog(MessageText(640));
            return;
        }
        // The request being served is set aside while the records pass
        // through the request and extension slots.
        std::vector<int> kept{RequestText, TxnDate, TxnTime, ResponseText, TxnStatus, RecordKey, ReceiptBlock,
                              SequenceNumber};
        for (int k = 0; k < kRequestFieldCount; ++k) kept.push_back(RequestField0 + k);
        std::vector<std::string> values;
        for (int slot : kept) values.push_back(ProcFetch(slot));
        std::string keep = dateLine + "\n";
        std::string archived;
        SortRecords(backup, mode == 0 || mode == 2, keep, archived);
        for (size_t i = 0; i < kept.size(); ++i) ProcStore(values[i], kept[i]);
        if (!archived.empty()) {
            const std::string archive = LeftText(base, TextLength(base) - 1) + ext;
            const std::string old = platform::ReadWholeFile(archive).value_or(std::string());
            if (!platform::WriteFileAtomic(archive, old + archived)) {
                WriteLog("no file: " + archive);
                platform::ReplaceFile(backup, path);
                WriteLog(MessageText(640));
                return;
            }
        }
        if (!platform::WriteFileAtomic(path, keep)) {
            WriteLog("no file: " + path);
            platform::ReplaceFile(backup, path);
            WriteLog(MessageText(640));
            return;
        }
        if (mode == 0 || mode == 2) std::filesystem::remove(backup, ec);
    } else if (onlyDate && d != today) {
        if (!WriteLines(path, {dateLine})) WriteLog("no file: " + path);
    }

    if (monthChanged) {
        const std::string slash = path.substr(0, path.find_last_of('/') + 1);
        const std::string letter = MidText(path, TextLength(path) - 4, 1);
        std::string yearFile = LeftText(ProcFetch(BatchBase), 6) + "T" + letter + "." + MessageText(511);
        ResolveDataPath(yearFile, 0, kBaseDataDir);
        std::vector<std::string> out;
        if (LeftText(dYMD, 2) == LeftText(todayYMD, 2)) {
            if (auto y = ReadLines(yearFile)) {
                for (const auto& line : *y) {
                    if (line.empty()) continue;
                    std::vector<std::string> v = setup::SplitQuotedLine(line);
                    for (size_t i : {1u, 3u, 5u})
                        if (i < v.size()) v[i].clear();
                    out.push_back(setup::JoinQuotedLine(v));
                }
            }
        }
        if (!WriteLines(yearFile, out)) WriteLog("no file: " + yearFile);
        const int32_t years = ProcFetchNum(ArchiveYears);
        if (years != 0) {
            int32_t digit = (100 + TextToNum(MidText(ext, 2, 1)) - years) % 10;
            std::string old = LeftText(base, TextLength(base) - 1) + "." + std::to_string(digit) + MidText(ext, 3, 2);
            std::error_code ec;
            std::filesystem::remove(old, ec);
        }
        (void)slash;
    }
    WriteLog(MessageText(640));
}

}  // namespace nvx
