// The six-digit counters that number host messages and batches across
// restarts: one small ".SEQ" file per counter beside the batch files, two
// quoted lines (the counter and a value kept with it).
#include <optional>
#include <vector>

#include "batch/batch.h"
#include "core/amounts.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "platform/small_file.h"
#include "txn/batch_line.h"

namespace nvx {

namespace {

constexpr int32_t kCounterDigits = 6;
constexpr int32_t kCountDownProcessor = 114;  // "r"
constexpr int32_t kWrapValue = 999999;
inline constexpr const char* kCountDownStart = "100000";
inline constexpr const char* kSeqExtension = ".SEQ";

// The counter's file: the batch base with its last (name length - 1)
// characters given over to the counter name.
std::string SeqFileNameFor(const std::string& counter) {
    const std::string base = ProcFetch(BatchBase);
    int32_t replaced = TextLength(counter) - 1;
    if (replaced < 0) replaced = 0;
    int32_t keep = TextLength(base) - replaced;
    if (keep < 0) keep = 0;
    return LeftText(base, keep) + counter + kSeqExtension;
}

// One quoted input field of a line; a line without quotes is taken as it is.
std::string FieldOfLine(const std::string& line) {
    BatchValues values;
    if (ParseBatchLine(line, values) && !values.empty()) return values[0];
    std::string t = line;
    TrimLineEnd(t);
    return t;
}

std::string Quoted(const std::string& t) { return "\"" + EscapeBatchValue(t) + "\"\r\n"; }

}  // namespace

namespace {

// Modes of the counter's run beside the design's: the number kept as it
// stands; the number taken back (the one in `taken`) when it is still the
// last one given.
constexpr int32_t kKeepNumber = 3;
constexpr int32_t kTakeBack = 4;

// Reads, counts and writes the counter of a name. The counter's lock is held
// from the read to the write (or the rename of a new file): programs on one
// working directory never take one number twice.
void RunCounter(const std::string& counter, std::string& value, std::string& second, int32_t mode,
                const std::string& taken = std::string()) {
    std::string name = SeqFileNameFor(counter);
    const bool countDown = counter == "D" && ProcFetchNum(InstallCode2) == kCountDownProcessor;

    bool down = false;
    if (mode == -2) {
        down = true;
    } else if (mode != 2) {
        down = countDown;
        value = countDown ? kCountDownStart : "0";
    }

    int32_t missing = 0;
    CheckFileExists(name, missing);
    const std::string path = NativeFileName(name);
    // Whether the file is there is read under the lock too: a counter that
    // another program has just begun is counted on, not begun again.
    BatchFileLock lock(path);
    if (mode != 2) {
        if (std::optional<std::string> content = platform::ReadWholeFile(path)) {
            const std::vector<std::string> lines = platform::SplitLines(*content);
            if (!lines.empty()) {
                value = FieldOfLine(lines[0]);
                if (!countDown && TextToNum(value) == kWrapValue) value = "0";
            }
            if (lines.size() > 1 && second.empty()) second = FieldOfLine(lines[1]);
        }
    }

    if (mode == 0) {
        const std::string ahead = NumToText(ProcFetchNum(QueuedRequestCount));
        value = down ? SubNumText(value, ahead) : AddNumText(value, ahead);
    }
    if (mode == kTakeBack) {
        if (FormatSignedAmount(value, kCounterDigits) != taken) return;
        value = FormatSignedAmount(AddNumText(value, down ? "1" : "-1"), kCounterDigits);
    } else if (mode == kKeepNumber)
        value = FormatSignedAmount(value, kCounterDigits);
    else if (mode != 2)
        value = FormatSignedAmount(AddNumText(value, down ? "-1" : "1"), kCounterDigits);
    if (mode == 0) return;

    if (mode == 1) value = countDown ? kCountDownStart : "0";
    // A crash leaves the old count or the new, never a torn file: a counter
    // of the same length is written over its one sector, any other is
    // written beside and renamed over the old one.
    // The second line is a reply kept past its authorization.
    if (!platform::RewriteSmallFile(path, Quoted(value) + Quoted(StoredReplyText(second))))
        WriteLog("Counter not written:" + path);
}

}  // namespace

void SeqNumberFile(std::string& value, std::string& second, int32_t mode) {
    const std::string counter = mode == 2 ? ProcFetch(SeqFileName) : value;
    RunCounter(counter, value, second, mode);
}

void KeepSequenceReply(const std::string& counter, const std::string& second) {
    std::string value, kept = second;
    RunCounter(counter, value, kept, kKeepNumber);
}

void TakeBackSequenceNumber(const std::string& counter, const std::string& number) {
    std::string value, kept;
    RunCounter(counter, value, kept, kTakeBack, number);
}

}  // namespace nvx
