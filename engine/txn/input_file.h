// The input file of a file-driven run: transactions read line by line, each
// a request record (its code and fields, quoted and separated by commas),
// line records ("P" codes) following the sale they belong to. A record that
// has been served carries its answer in the extension of its line; the file
// is rewritten whole beside itself and renamed over the input before and
// after every record that goes to the host, so that a run
// killed at any point leaves either the file before that step or the file
// after it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nvx {

// Bounds of an input file taken for a run: a longer line, more lines or a
// larger file are no input of this system, and the run refuses the file
// whole instead of serving a part of it.
inline constexpr size_t kInputLineMaxLength = 2048;
inline constexpr size_t kInputMaxLines = 10000;
inline constexpr size_t kInputMaxBytes = 4u << 20;

// Status values of a served line: "A" approved, "N" not approved, and "W" a
// record handed to authorization whose answer had not come back yet.
inline constexpr const char* kInputApproved = "A";
inline constexpr const char* kInputRefused = "N";
inline constexpr const char* kInputHandedOver = "W";

enum class InputRead { Ok, Missing, Empty, Damaged };

struct InputFile {
    std::string path;  // the resolved name of the input file
    std::vector<std::string> lines;
    // The lines as they were read or last written: a letter's batch taken
    // as input is changed by the lines that differ from these, where they
    // stand now.
    std::vector<std::string> asRead;
};

// Reads the input file at path (resolved already) with the bounds above.
// A damaged file (an open quote, a line too long, a NUL byte, a line of more
// values than a record has, too many lines) is not taken: nothing of it is
// kept, and the file stays as it is.
InputRead ReadInputFile(const std::string& path, InputFile& file);
// The same bounds for a file of records that are not transactions (a data
// table, the card ranges, a form file): any record may come first.
InputRead ReadTableFile(const std::string& path, InputFile& file);

// Whether line i is a line record of the sale before it.
bool IsLineRecord(const InputFile& file, size_t i);
// The status value of line i ("" for a line not served yet).
std::string InputLineStatus(const InputFile& file, size_t i);
// The first sale (from line from on) not served yet; -1 when there is none.
int32_t NextUnservedRecord(const InputFile& file, size_t from = 0);
// The line records that follow the sale of line i.
std::vector<std::string> LineRecordsOf(const InputFile& file, size_t i);

// Writes the lines whole under a name of its own beside the input
// (owner-only) and renames it over the input. A letter's batch (its open
// batch or twin) taken as input changes through the batch-file door instead:
// the lines that differ from those read are changed where they stand now,
// and what other programs appended meanwhile stays. False (logged) leaves
// the input as it was.
bool ReplaceInputByCopy(InputFile& file);

}  // namespace nvx
