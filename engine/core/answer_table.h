// Answers handed to another program as rows of a small dBase III table
// (fields APPROVAL, one character, and ANSWER, twenty characters), and the
// emptying of work files.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Length of the table header and of one row (deletion flag and 21 characters).
constexpr int32_t kAnswerTableHeaderLength = 97;
constexpr int32_t kAnswerTableRowLength = 22;

// Appends one row holding the answer text (its first character fills
// APPROVAL, the next twenty ANSWER) to the table file name, which is started
// with a new header when it is missing, empty or too short to be a table.
void UpdateStatusFile(const std::string& answer, const std::string& name);

// Creates the file, or empties an existing one.
void CreateEmptyFile(const std::string& name);

// The header of a new table file whose row count is one.
std::string NewAnswerTableHeader();

}  // namespace nvx
