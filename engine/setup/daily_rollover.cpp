#include <filesystem>
#include <optional>

#include "core/core.h"
#include "platform/files.h"
#include "setup/setup.h"

namespace nvx {
namespace {

struct RolloverState {
    BatchOperationFn batchOperation = nullptr;
    void reset() { *this = RolloverState{}; }
};
RolloverState gRollover;
void ResetRollover() { gRollover.reset(); }
NVX_REGISTER_RESET(ResetRollover);

// Where the batch line keeps the transaction's status text (slot 48).
constexpr size_t kStatusValue = 22;

bool IsRecordStart(const std::string& line) {
    return line.size() >= 4 && line[0] == '"' && line[3] == '"';
}

// A record is a batch line followed by its extension lines.
std::vector<std::vector<std::string>> Records(const std::vector<std::string>& lines, size_t from) {
    std::vector<std::vector<std::string>> out;
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        if (IsRecordStart(lines[i]) || out.empty()) out.push_back({lines[i]});
        else out.back().push_back(lines[i]);
    }
    return out;
}

bool Pending(const std::vector<std::string>& record) {
    std::vector<std::string> v = setup::SplitQuotedLine(record[0]);
    std::string code = v.empty() ? std::string() : v[0];
    std::string status = v.size() > kStatusValue ? v[kStatusValue] : std::string();
    ProcStore(status, 48);
    char s0 = status.empty() ? 'A' : status[0];
    if (s0 != 'A' && s0 != 'C') return false;
    return code == "C4" || code == "GA" || (code == "CA" && ProcFetchNum(CAPendingSwitch) == 0);
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    return platform::WriteFileAtomic(NativeFileName(path), platform::JoinLines(lines, platform::LineEnd::LF));
}

std::optional<std::vector<std::string>> ReadLines(const std::string& path) {
    return platform::ReadLines(NativeFileName(path));
}

}  // namespace

void SetBatchOperationHook(BatchOperationFn fn) { gRollover.batchOperation = fn; }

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
        if (gRollover.batchOperation) gRollover.batchOperation();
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
    const size_t firstRecord = dateFirst ? 1 : 0;
    const bool onlyDate = Records(lines, firstRecord).empty() && dateFirst;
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
        std::vector<std::string> keep{dateLine};
        std::vector<std::string> archived;
        for (const auto& record : Records(lines, firstRecord)) {
            bool stays = mode == 0 || mode == 2 || Pending(record);
            auto& target = stays ? keep : archived;
            target.insert(target.end(), record.begin(), record.end());
        }
        if (mode != 0 && mode != 2 && !archived.empty()) {
            const std::string archive = LeftText(base, TextLength(base) - 1) + ext;
            std::vector<std::string> old;
            if (auto a = ReadLines(archive)) old = *a;
            old.insert(old.end(), archived.begin(), archived.end());
            if (!WriteLines(archive, old)) {
                WriteLog("no file: " + archive);
                platform::ReplaceFile(backup, path);
                WriteLog(MessageText(640));
                return;
            }
        }
        if (!WriteLines(path, keep)) {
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
