#include "core/request_lines.h"

#include "core/engine_reset.h"

namespace nvx {

namespace {

std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}

void ResetRequestLines() { Lines().clear(); }
NVX_REGISTER_RESET(ResetRequestLines);

}  // namespace

void TakeRequestLineRecords(std::string& text) {
    std::vector<std::string>& lines = Lines();
    lines.clear();
    size_t end = text.find_first_of("\r\n");
    if (end == std::string::npos) return;
    const std::string rest = text.substr(end);
    text.erase(end);
    size_t at = 0;
    while (at < rest.size()) {
        size_t stop = rest.find_first_of("\r\n", at);
        if (stop == std::string::npos) stop = rest.size();
        // Blank lines (and the line end pairs) carry no record.
        if (stop > at && rest.find_first_not_of(" \t", at) < stop)
            lines.push_back(rest.substr(at, stop - at));
        at = stop + 1;
    }
}

const std::vector<std::string>& RequestLineRecords() { return Lines(); }

void ClearRequestLineRecords() { Lines().clear(); }

}  // namespace nvx
