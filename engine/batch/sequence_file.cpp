// The six-digit counters that number host messages and batches across
// restarts: one small ".SEQ" file per counter beside the batch files, two
// quoted lines (the counter and a value kept with it).
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "batch/batch.h"
#include "core/amounts.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/message_table.h"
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

constexpr int32_t kMsgFileError = 131;
inline constexpr const char* kNoCountReason = "no count in the file";

// A count as the counters write it: digits, a minus sign before them at
// most.
bool IsCount(const std::string& t) {
    const size_t from = !t.empty() && t[0] == '-' ? 1 : 0;
    if (t.size() <= from) return false;
    for (size_t i = from; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

// The answer of a counter that failed: the file, and why.
bool CounterFailed(const std::string& path, const std::string& reason) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string text = name + " " + MessageText(kMsgFileError) + ": " + reason;
    WriteLog("Counter refused: " + path + " " + reason);
    ProcStore(text, FileErrorText);
    return false;
}

bool CounterLockHeld(const std::string& path, const BatchFileLock& lock) {
    if (lock.Held()) return true;
    // The lock's own answer says which file and why ("BATCH LOCKED: ...").
    WriteLog("Counter refused: " + path + " " + lock.Why());
    ProcStore(lock.Why(), FileErrorText);
    return false;
}

}  // namespace

bool ReadCounterFile(const std::string& path, const BatchFileLock& lock,
                     std::vector<std::string>& lines) {
    lines.clear();
    if (!CounterLockHeld(path, lock)) return false;
    int error = 0;
    const std::optional<std::string> content = platform::ReadWholeFile(path, &error);
    if (!content) {
        // No file yet is a counter that begins.
        if (error == ENOENT) return true;
        return CounterFailed(path, std::strerror(error));
    }
    lines = platform::SplitLines(*content);
    BatchValues values;
    if (lines.empty() || !ParseBatchLine(lines[0], values) || values.empty() || !IsCount(values[0]))
        return CounterFailed(path, kNoCountReason);
    return true;
}

bool WriteCounterFile(const std::string& path, const std::string& content) {
    // A crash leaves the old count or the new, never a torn file: a counter
    // of the same length is written over its one sector, any other is
    // written beside and renamed over the old one.
    errno = 0;
    if (platform::RewriteSmallFile(path, content)) return true;
    return CounterFailed(path, errno != 0 ? std::strerror(errno) : "not written");
}

namespace {

// Modes of the counter's run beside the design's: the number kept as it
// stands; the number taken back (the one in `taken`) when it is still the
// last one given.
constexpr int32_t kKeepNumber = 3;
constexpr int32_t kTakeBack = 4;
// The number after the next one as a peek gives it, moved on by a step
// (`taken`), six digits, and written.
constexpr int32_t kStepOn = 5;

// Reads, counts and writes the counter of a name. The counter's lock is held
// from the read to the write (or the rename of a new file): programs on one
// working directory never take one number twice. A counter that cannot be
// read or written gives no number: false, value empty, and the answer
// (the file and the reason) in FileErrorText.
bool RunCounter(const std::string& counter, std::string& value, std::string& second, int32_t mode,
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
    std::vector<std::string> lines;
    // A number stored as it is (mode 2) reads nothing, but is written under
    // the lock all the same.
    if (mode == 2 ? !CounterLockHeld(path, lock) : !ReadCounterFile(path, lock, lines)) {
        value.clear();
        return false;
    }
    if (!lines.empty()) {
        value = FieldOfLine(lines[0]);
        if (!countDown && TextToNum(value) == kWrapValue) value = "0";
    }
    if (lines.size() > 1 && second.empty()) second = FieldOfLine(lines[1]);

    if (mode == 0 || mode == kStepOn) {
        const std::string ahead = NumToText(ProcFetchNum(QueuedRequestCount));
        value = down ? SubNumText(value, ahead) : AddNumText(value, ahead);
    }
    if (mode == kTakeBack) {
        if (FormatSignedAmount(value, kCounterDigits) != taken) return true;
        value = FormatSignedAmount(AddNumText(value, down ? "1" : "-1"), kCounterDigits);
    } else if (mode == kKeepNumber)
        value = FormatSignedAmount(value, kCounterDigits);
    else if (mode == kStepOn)
        value = RightText(
            std::string(kCounterDigits, '0') +
                AddNumText(FormatSignedAmount(AddNumText(value, "1"), kCounterDigits), taken),
            kCounterDigits);
    else if (mode != 2)
        value = FormatSignedAmount(AddNumText(value, down ? "-1" : "1"), kCounterDigits);
    if (mode == 0) return true;

    if (mode == 1) value = countDown ? kCountDownStart : "0";
    // The second line is a reply kept past its authorization.
    if (!WriteCounterFile(path, Quoted(value) + Quoted(StoredReplyText(second)))) {
        value.clear();
        return false;
    }
    return true;
}

}  // namespace

bool SeqNumberFile(std::string& value, std::string& second, int32_t mode) {
    const std::string counter = mode == 2 ? ProcFetch(SeqFileName) : value;
    return RunCounter(counter, value, second, mode);
}

bool KeepSequenceReply(const std::string& counter, const std::string& second) {
    std::string value, kept = second;
    return RunCounter(counter, value, kept, kKeepNumber);
}

bool TakeBackSequenceNumber(const std::string& counter, const std::string& number) {
    std::string value, kept;
    return RunCounter(counter, value, kept, kTakeBack, number);
}

bool StepSequenceNumber(const std::string& counter, const std::string& step, std::string& value) {
    std::string kept;
    value.clear();
    return RunCounter(counter, value, kept, kStepOn, step);
}

}  // namespace nvx
