#include "txn/counter_file.h"

#include <optional>

#include "batch/batch.h"
#include "core/amounts.h"
#include "core/clock_services.h"
#include "core/console_entry.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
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

// A record key taken for a request before its message went out, kept for
// the record the request stores: written to the counter before anything
// was sent, it is given to no one else.
struct KeptKeyState {
    std::string key;
    std::string counter;  // the counter file it came from
    void reset() { *this = KeptKeyState{}; }
};

KeptKeyState& KeptKey() {
    static KeptKeyState state;
    return state;
}

void ResetKeptKey() { KeptKey().reset(); }
NVX_REGISTER_RESET(ResetKeptKey);

// The record counter's file as the working directory names it now.
std::string CounterPath() {
    std::string name = ProcFetch(ProgramName) + "." + MessageText(MsgCounterExtension);
    int32_t missing = 0;
    CheckFileExists(name, missing);
    return NativeFileName(name);
}

}  // namespace

bool NextFileCounter(std::string& result) {
    result.clear();
    const std::string path = CounterPath();
    // Whether the file is there is read under the lock too: a counter that
    // another program has just begun is counted on, not begun again.
    BatchFileLock lock(path);
    std::vector<std::string> lines;
    if (!ReadCounterFile(path, lock, lines)) return false;
    std::string value = "0";
    BatchValues values;
    if (!lines.empty() && ParseBatchLine(lines[0], values) && !values.empty()) value = values[0];
    if (LeftText(value, kCounterDigits) == "9999999") value = "0";
    const std::string next = FormatSignedAmount(AddNumText(value, "1"), kCounterDigits);
    // The count has always the same length: it is written over its sector.
    if (!WriteCounterFile(path, Quoted(next))) return false;
    result = next;
    return true;
}

bool TakeRecordKeyAhead() {
    KeptKeyState& kept = KeptKey();
    const std::string counter = CounterPath();
    // A key of another working directory's counter is none of this one's.
    if (!kept.key.empty() && kept.counter == counter) return true;
    kept.counter = counter;
    return NextFileCounter(kept.key);
}

bool NewRecordKey() {
    KeptKeyState& kept = KeptKey();
    std::string key;
    if (!kept.key.empty() && kept.counter == CounterPath()) {
        key = kept.key;
        kept.reset();
    } else if (!NextFileCounter(key)) {
        ProcStore(std::string(), RecordKey);
        return false;
    }
    ProcStore(key, RecordKey);
    return true;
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
