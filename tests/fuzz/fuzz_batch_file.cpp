// Feeds arbitrary bytes to the batch-file scanner of the search and of the
// rewrite: the records and damaged lines it finds cover the file exactly,
// byte for byte and in order (so that a rewrite copies every line it does
// not change), and the values it reads in place are those the batch-line
// parser reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "batch/batch_scan.h"
#include "core/engine_reset.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void Scan(const std::string& text, bool inbound) {
    nvx::BatchScanner scan(text, "FUZZ", inbound);
    size_t at = 0;
    if (!inbound) scan.SkipFirstLine(at);
    nvx::ScannedRecord r;
    while (scan.Next(r)) {
        Check(r.begin == at && r.end > r.begin && r.end <= text.size());
        at = r.end;
        if (r.damaged) continue;
        nvx::BatchValues values, extension;
        Check(nvx::ParseBatchLine(std::string(r.mainLine), values));
        if (!r.extensionLine.empty()) {
            Check(nvx::ParseBatchLine(std::string(r.extensionLine), extension));
            values.insert(values.end(), extension.begin(), extension.end());
        }
        Check(values.size() == r.views.count);
        Check(r.Values() == values);
        for (size_t i = 0; i < values.size() && i < nvx::kViewed; ++i)
            Check(r.Value(i) == values[i]);
    }
    // Only an end-of-file mark may stand after the last line the scanner read.
    Check(at == text.size() || text.substr(at) == "\x1A");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool reset = (nvx::ResetEngineForTests(), true);
    (void)reset;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Scan(text, false);
    Scan(text, true);
    return 0;
}
