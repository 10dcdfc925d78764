/*
 * Splits quoted settings lines into values, joins them again and checks for files, for readers
 * that edit a line and write it back. The functions share no state: SplitQuotedLine unscrambles
 * and trims its own copy of the line, and JoinQuotedLine puts quotes around each value, whether or
 * not the source line had them.
 */
#include "setup/setup_lines.h"

#include <filesystem>

#include "batch/batch_helpers.h"
#include "core/field_unscrambler.h"
#include "core/text_services.h"
#include "platform/files.h"

namespace nvx::setup {

std::vector<std::string> SplitQuotedLine(const std::string& raw) {
    constexpr size_t kMaxValues = 28;
    std::string line = UnscrambleText(0, raw);
    TrimLineEnd(line);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::vector<std::string> values;
    if (line.empty()) return values;
    size_t i = 0;
    // Running up to and including the end lets a trailing comma produce a last, empty value.
    // Values past the 28th are dropped.
    while (i <= line.size() && values.size() < kMaxValues) {
        if (i < line.size() && line[i] == '"') {
            size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                values.push_back(line.substr(i + 1));
                break;
            }
            values.push_back(line.substr(i + 1, close - i - 1));
            // Going on from the closing quote keeps commas inside the value: "A,B",7 gives A,B and
            // 7.
            i = close + 1;
            // Skip what stands between the closing quote and the next comma.
            size_t comma = line.find(',', i);
            if (comma == std::string::npos) break;
            i = comma + 1;
        } else {
            size_t comma = line.find(',', i);
            if (comma == std::string::npos) {
                values.push_back(line.substr(i));
                break;
            }
            values.push_back(line.substr(i, comma - i));
            i = comma + 1;
        }
    }
    return values;
}

std::string JoinQuotedLine(const std::vector<std::string>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        out += '"' + values[i] + '"';
    }
    return out;
}

bool FileExists(const std::string& path) {
    auto found = platform::FindFileNoCase(path);
    std::error_code ec;
    // The error code variant reports a failed check as false instead of throwing; a directory also
    // counts as no file.
    return found && std::filesystem::is_regular_file(*found, ec);
}

}  // namespace nvx::setup
