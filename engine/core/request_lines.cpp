#include "core/request_lines.h"

#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/numbered_files.h"
#include "core/text_services.h"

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

void ClearRequestLineRecords() {
    if (Lines().empty()) return;
    Lines().clear();
    // The held-record file's first line is the sale with its card number in
    // clear; once the request that brought line records has ended, the batch
    // holds what was kept, so the file is emptied rather than left on disk.
    constexpr int32_t kMsgHeldRecordFile = 529;
    int32_t n = 0, failed = 0;
    OpenFileRetry(NumToText(kMsgHeldRecordFile), OpenWrite, n, failed);
    if (failed == 0) CloseFileNo(n);
}

}  // namespace nvx
