// What the setup readers share among themselves: value lists of the quoted
// lines they rewrite (batch files, counters, record groups) and the file
// names they resolve against the engine's directories.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch_helpers.h"

namespace nvx::setup {

// The values of one quoted, comma-separated line (at most 28) for a reader
// that edits the line and writes it back: a leading double quote is dropped,
// trailing blanks are cut and each value runs up to its closing double
// quote, so commas inside a quoted value stay. An unquoted line splits at
// commas. Readers that only fill the request slots use SplitRequestLine.
std::vector<std::string> SplitQuotedLine(const std::string& line);
// Joins values as a quoted line ("a","b").
std::string JoinQuotedLine(const std::vector<std::string>& values);

// Whether a regular file of that name exists (case ignored).
bool FileExists(const std::string& path);

}  // namespace nvx::setup
