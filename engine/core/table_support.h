// Small services the table modules lean on: the message lookup, the engine
// log line and the fatal end of a request when a table outgrows its area.
// They go through one seam so that the table logic does not depend on how
// the run time provides them.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "core/text_services.h"

namespace nvx {

// Raised when a table outgrows its area; slot 294 holds the text by then.
class TableFatalError : public std::runtime_error {
public:
    explicit TableFatalError(const Text& what) : std::runtime_error(what) {}
};

using TableMessageSource = Text (*)(int32_t n);
using TableLogSink = void (*)(const Text& line);

// Installs the message lookup and the log writer (the message table and the
// engine log install theirs); without them messages read "msg#" and the number
// and log lines are only kept in TableLogLines().
void SetTableMessageSource(TableMessageSource fn);
void SetTableLogSink(TableLogSink fn);

Text TableMessage(int32_t n);
void TableLog(const Text& line);
const std::vector<Text>& TableLogLines();

// Writes text to slot 294 and ends the request.
[[noreturn]] void TableOverflow(const Text& text);

// Splits one request-style line: "CODE","v0","v1",... The first value is the
// code, the rest are returned in order. Unquoted values are read up to the
// next comma; a missing closing quote ends the value at the line's end.
std::vector<Text> SplitQuotedValues(const Text& line);

// Reads a whole text file into lines (CR LF or LF); false when it cannot be opened.
bool ReadTextLines(const Text& name, std::vector<Text>& lines);

}  // namespace nvx
