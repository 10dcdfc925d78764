#include "txn/counter_file.h"

#include <optional>

#include "batch/batch.h"
#include "core/amounts.h"
#include "core/clock_services.h"
#include "core/console_entry.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "platform/small_file.h"
#include "txn/batch_line.h"

namespace nvx {

namespace {

constexpr int32_t kCounterDigits = 7;
constexpr int32_t kMinutesPerDay = 1440;
constexpr int32_t kCloseEnough = 2;

std::string Quoted(const std::string& t) { return "\"" + t + "\"\r\n"; }

void WriteCounter(const std::string& path, const std::string& value) {
    // The count has always the same length: it is written over its sector.
    if (!platform::RewriteSmallFile(path, Quoted(value))) {
        WriteLog("Counter not written:" + path);
        ProcStore(RightText(path, 20) + " write failed", FileErrorText);
    }
}

}  // namespace

void NextFileCounter(std::string& result) {
    std::string name = ProcFetch(ProgramName) + "." + MessageText(MsgCounterExtension);
    int32_t missing = 0;
    CheckFileExists(name, missing);
    const std::string path = NativeFileName(name);
    // Whether the file is there is read under the lock too: a counter that
    // another program has just begun is counted on, not begun again.
    BatchFileLock lock(path);
    std::string value = "0";
    if (std::optional<std::string> content = platform::ReadWholeFile(path)) {
        const std::vector<std::string> lines = platform::SplitLines(*content);
        BatchValues values;
        value.clear();
        if (!lines.empty() && ParseBatchLine(lines[0], values) && !values.empty())
            value = values[0];
    }
    if (LeftText(value, kCounterDigits) == "9999999") value = "0";
    result = FormatSignedAmount(AddNumText(value, "1"), kCounterDigits);
    WriteCounter(path, result);
}

void NewRecordKey() {
    std::string key;
    NextFileCounter(key);
    ProcStore(key, RecordKey);
}

void CountdownWait(int32_t& target, std::string& key) {
    for (;;) {
        std::string now;
        const std::string hhmmss = CompactTime(now);
        const int32_t minutes =
            TextToNum(LeftText(hhmmss, 2)) * 60 + TextToNum(MidText(hhmmss, 3, 2));
        int32_t left = target - minutes;
        if (left >= -kCloseEnough && left <= kCloseEnough) break;
        if (left < -kCloseEnough) left += kMinutesPerDay;
        ShowStatus(MessageText(MsgTimeLabel) + " " + FormatSignedNum(target / 60, 2) + ":" +
                       FormatSignedNum(target % 60, 2) + NumToText(left),
                   0, 0, 0);
        int32_t limit = kCountdownStepTicks;
        WaitKeyOrTimeout(limit, key, 1);
        if (!key.empty()) break;
        // A library request has no console: the caller's cancel is its key.
        if (PollCancelKey() == kEscKey) {
            key = std::string(1, static_cast<char>(kEscKey));
            break;
        }
    }
    ShowStatus(std::string(), 0, 0, 0);
}

}  // namespace nvx
