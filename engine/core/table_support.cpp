/*
 * Serves table code with messages, a bounded log, a fatal stop and line parsing. Messages and log
 * lines pass through function pointers that can be swapped at run time. They share one
 * function-local state object, built on first use, so a hook can be installed even during static
 * start-up.
 */
#include "core/table_support.h"

#include "platform/files.h"

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace nvx {
namespace {

struct TableSupportState {
    TableMessageSource messages = nullptr;
    TableLogSink log = nullptr;
    std::vector<Text> logLines;
    // The installed hooks go with the log lines, so they must be set again after a reset.
    void reset() { *this = TableSupportState{}; }
};

TableSupportState& state() {
    static TableSupportState s;
    return s;
}

void ResetTableSupport() { state().reset(); }
NVX_REGISTER_RESET(ResetTableSupport);

constexpr size_t kKeptLogLines = 200;

}  // namespace

void SetTableMessageSource(TableMessageSource fn) { state().messages = fn; }
void SetTableLogSink(TableLogSink fn) { state().log = fn; }

Text TableMessage(int32_t n) {
    if (state().messages) return state().messages(n);
    return ConcatText("msg#", NumToText(n));
}

void TableLog(const Text& line) {
    auto& s = state();
    if (s.logLines.size() >= kKeptLogLines) s.logLines.erase(s.logLines.begin());
    s.logLines.push_back(line);
    if (s.log) s.log(line);
}

// Refers to the live list, so the next TableLog call or a reset changes what the caller sees.
const std::vector<Text>& TableLogLines() { return state().logLines; }

void TableOverflow(const Text& text) {
    ProcStore(text, FileErrorText);
    TableLog(text);
    throw TableFatalError(text);
}

std::vector<Text> SplitQuotedValues(const Text& line) {
    std::vector<Text> out;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) return out;
    while (true) {
        Text v;
        if (i < n && line[i] == '"') {
            size_t close = line.find('"', i + 1);
            if (close == Text::npos) {
                v = line.substr(i + 1);
                i = n;
            } else {
                v = line.substr(i + 1, close - i - 1);
                i = close + 1;
            }
            size_t comma = line.find(',', i);
            // n + 1 marks the end, because i == n still means one empty last value: A followed by
            // a trailing comma gives A and an empty text.
            i = (comma == Text::npos) ? n + 1 : comma + 1;
        } else {
            // An unquoted value keeps its blanks, and a quote that follows a blank is plain text.
            size_t comma = line.find(',', i);
            if (comma == Text::npos) {
                v = line.substr(i < n ? i : n);
                i = n + 1;
            } else {
                v = line.substr(i, comma - i);
                i = comma + 1;
            }
        }
        out.push_back(v);
        if (i > n) break;
    }
    return out;
}

bool ReadTextLines(const Text& name, std::vector<Text>& lines) {
    auto read = platform::ReadLines(platform::ResolveNoCase(name));
    if (!read) {
        // Lines from an earlier read must not pass for this file's.
        lines.clear();
        return false;
    }
    lines = std::move(*read);
    return true;
}

}  // namespace nvx
