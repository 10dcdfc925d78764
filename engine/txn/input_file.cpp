#include "txn/input_file.h"

#include <unistd.h>

#include "core/engine_log.h"
#include "core/small_helpers.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "txn/batch_line.h"

namespace nvx {

namespace {

// The value of a served line's status: the fourth value of its extension.
constexpr size_t kStatusValue = kBatchMainValues + 3;

bool ParseInputLine(const std::string& line, BatchValues& values) {
    return ParseBatchLine(line, values) && !values.empty() &&
           values.size() <= static_cast<size_t>(kBatchRecordValues);
}

}  // namespace

InputRead ReadInputFile(const std::string& path, InputFile& file) {
    const InputRead read = ReadTableFile(path, file);
    if (read != InputRead::Ok) return read;
    // Line records before any sale belong to nobody: the file is not one
    // this system wrote.
    if (IsLineRecord(file, 0)) {
        WriteLog("Input file damaged:" + path + " line record first");
        file.lines.clear();
        return InputRead::Damaged;
    }
    return InputRead::Ok;
}

InputRead ReadTableFile(const std::string& path, InputFile& file) {
    file.path = path;
    file.lines.clear();
    if (::access(path.c_str(), F_OK) != 0) return InputRead::Missing;
    std::optional<std::string> text = platform::ReadWholeFile(path);
    if (!text) return InputRead::Missing;
    if (text->size() > kInputMaxBytes) {
        WriteLog("Input file too large:" + path);
        return InputRead::Damaged;
    }
    if (text->find('\0') != std::string::npos) {
        WriteLog("Input file damaged:" + path + " NUL");
        return InputRead::Damaged;
    }
    std::vector<std::string> lines;
    for (std::string& line : platform::SplitLines(*text)) {
        if (TrimRightText(TrimLeftText(line)).empty()) continue;
        if (line.size() > kInputLineMaxLength || lines.size() >= kInputMaxLines) {
            WriteLog("Input file damaged:" + path + NumToText(static_cast<int32_t>(lines.size() + 1)));
            return InputRead::Damaged;
        }
        BatchValues values;
        if (!ParseInputLine(line, values)) {
            WriteLog("Input file damaged:" + path + NumToText(static_cast<int32_t>(lines.size() + 1)));
            return InputRead::Damaged;
        }
        lines.push_back(std::move(line));
    }
    if (lines.empty()) return InputRead::Empty;
    file.lines = std::move(lines);
    return InputRead::Ok;
}

bool IsLineRecord(const InputFile& file, size_t i) {
    BatchValues values;
    return i < file.lines.size() && ParseInputLine(file.lines[i], values) && LeftText(values[0], 1) == "P";
}

std::string InputLineStatus(const InputFile& file, size_t i) {
    BatchValues values;
    if (i >= file.lines.size() || !ParseInputLine(file.lines[i], values) || values.size() <= kStatusValue)
        return std::string();
    return values[kStatusValue];
}

int32_t NextUnservedRecord(const InputFile& file, size_t from) {
    for (size_t i = from; i < file.lines.size(); ++i) {
        if (IsLineRecord(file, i)) continue;
        const std::string status = InputLineStatus(file, i);
        if (status.empty() || status == kInputHandedOver) return static_cast<int32_t>(i);
    }
    return -1;
}

std::vector<std::string> LineRecordsOf(const InputFile& file, size_t i) {
    std::vector<std::string> records;
    for (size_t k = i + 1; k < file.lines.size() && IsLineRecord(file, k); ++k) records.push_back(file.lines[k]);
    return records;
}

std::string InputCopyName(const std::string& path) { return ChangeExtension(path); }

bool ReplaceInputByCopy(const InputFile& file) {
    const std::string copy = InputCopyName(file.path);
    if (copy == file.path) {
        WriteLog("Copy file is the input:" + copy);
        return false;
    }
    // A copy a killed run left behind is stale: the input is what counts,
    // and a new copy is made owner-only whatever the old one's rights were.
    ::unlink(copy.c_str());
    if (!platform::WriteFileAtomic(copy, platform::JoinLines(file.lines, platform::LineEnd::CRLF))) {
        WriteLog("Copy file not written:" + copy);
        return false;
    }
    if (!platform::ReplaceFile(copy, file.path)) {
        WriteLog("Copy file not renamed:" + copy);
        return false;
    }
    return true;
}

}  // namespace nvx
