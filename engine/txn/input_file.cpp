/*
 * Loads a batch-format text file into memory, answers which records still need serving, and writes
 * the changed lines back. The table reader does all the bounds and parse checks, and the input
 * reader adds the rule that a sale must come first. Callers then edit the lines in place and call
 * ReplaceInputByCopy, which relies on asRead still holding the content last read or written. The
 * lookups parse the line text afresh on each call, so they see such edits at once.
 */
#include "txn/input_file.h"

#include <unistd.h>

#include "batchfile/batch_door.h"
#include "core/engine_log.h"
#include "core/small_helpers.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "txn/batch_line.h"

namespace nvx {

namespace {

// The value of a served line's status: the fourth value of its extension.
constexpr size_t kStatusValue = kBatchMainValues + 3;

// Success guarantees at least one value, which is why IsLineRecord can read values[0] without a
// check of its own.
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
        file.asRead.clear();
        return InputRead::Damaged;
    }
    return InputRead::Ok;
}

InputRead ReadTableFile(const std::string& path, InputFile& file) {
    file.path = path;
    file.lines.clear();
    file.asRead.clear();
    if (::access(path.c_str(), F_OK) != 0) return InputRead::Missing;
    std::optional<std::string> text = platform::ReadWholeFile(path);
    // A file that exists but cannot be read is reported as Missing too, not as Damaged.
    if (!text) return InputRead::Missing;
    if (text->size() > kInputMaxBytes) {
        WriteLog("Input file too large:" + path);
        return InputRead::Damaged;
    }
    if (text->find('\0') != std::string::npos) {
        WriteLog("Input file damaged:" + path + " NUL");
        return InputRead::Damaged;
    }
    // Lines gather in a local list, so a refusal halfway through leaves the caller's file with no
    // lines at all.
    std::vector<std::string> lines;
    for (std::string& line : platform::SplitLines(*text)) {
        if (TrimRightText(TrimLeftText(line)).empty()) continue;
        // Blank lines were skipped above and count towards neither bound: a line of 2048 bytes
        // passes and one of 2049 refuses the file, as does a nonblank line after 10000 kept ones.
        if (line.size() > kInputLineMaxLength || lines.size() >= kInputMaxLines) {
            WriteLog("Input file damaged:" + path + NumToText(static_cast<int32_t>(lines.size() + 1)));
            return InputRead::Damaged;
        }
        BatchValues values;
        if (!ParseInputLine(line, values)) {
            // The number logged counts nonblank lines: with a good line, a blank one and then a
            // bad one, it is 2.
            WriteLog("Input file damaged:" + path + NumToText(static_cast<int32_t>(lines.size() + 1)));
            return InputRead::Damaged;
        }
        lines.push_back(std::move(line));
    }
    if (lines.empty()) return InputRead::Empty;
    file.lines = std::move(lines);
    file.asRead = file.lines;
    return InputRead::Ok;
}

bool IsLineRecord(const InputFile& file, size_t i) {
    BatchValues values;
    return i < file.lines.size() && ParseInputLine(file.lines[i], values) && LeftText(values[0], 1) == "P";
}

// An index past the end, a line that does not parse and a line too short to reach the status value
// all give the empty string, which NextUnservedRecord takes as not served.
std::string InputLineStatus(const InputFile& file, size_t i) {
    BatchValues values;
    if (i >= file.lines.size() || !ParseInputLine(file.lines[i], values) || values.size() <= kStatusValue)
        return std::string();
    return values[kStatusValue];
}

// A record left at "W" by an interrupted run is returned again. With statuses "A", a line record,
// "W" and empty, a search from 0 gives 2.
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

bool ReplaceInputByCopy(InputFile& file) {
    const std::string whole = platform::JoinLines(file.lines, platform::LineEnd::CRLF);
    if (batchfile::LetterStemOf(file.path).empty()) {
        // The copy is written under a name of its own beside the input and
        // renamed over it: never under a name that belongs to another file.
        std::string why;
        if (!batchfile::WriteBeside(file.path, whole, why)) {
            WriteLog("Input file not written:" + why);
            return false;
        }
        // Moves only after a successful write, so after a failure the next call still compares
        // with what the file really held.
        file.asRead = file.lines;
        return true;
    }
    const batchfile::Result r = batchfile::Rewrite(
        file.path,
        [&](const std::optional<std::string>& now, std::string& next, std::string& why) {
            std::vector<std::string> current;
            // Blank lines are dropped here as they were when reading, otherwise they alone would
            // make an unchanged batch look changed.
            if (now)
                for (std::string& line : platform::SplitLines(*now))
                    if (!TrimRightText(TrimLeftText(line)).empty()) current.push_back(std::move(line));
            if (current == file.asRead) {
                next = whole;
                return batchfile::Verdict::Write;
            }
            // Old and new lines are paired by index below, which needs equal counts and a file
            // that still exists.
            if (!now || file.asRead.size() != file.lines.size()) {
                why = "batch changed since it was read";
                return batchfile::Verdict::Refuse;
            }
            std::vector<batchfile::RecordChange> changes;
            // If a and b were read, b became b2 and another program appended c, only the change
            // from b to b2 is passed on and c is left alone.
            for (size_t i = 0; i < file.lines.size(); ++i)
                if (file.lines[i] != file.asRead[i]) changes.push_back({{file.asRead[i]}, {file.lines[i]}});
            const batchfile::Result applied = batchfile::ApplyRecordChangesTo(*now, changes, next);
            if (!applied.ok()) {
                why = applied.why;
                return batchfile::Verdict::Refuse;
            }
            return next == *now ? batchfile::Verdict::Keep : batchfile::Verdict::Write;
        });
    if (!r.ok()) {
        WriteLog("Input file not written:" + file.path + " " + r.why);
        return false;
    }
    file.asRead = file.lines;
    return true;
}

}  // namespace nvx
