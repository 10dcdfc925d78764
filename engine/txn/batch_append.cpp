#include "txn/batch_append.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "batch/batch.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "txn/batch_line.h"
#include "txn/saved_requests.h"

namespace nvx {

namespace {

constexpr int32_t kNoField = -1;
constexpr int32_t kKeepsFleetPrefix = 'g';
constexpr int32_t kParkMode = 0;
constexpr int32_t kTakeBackKeepMode = 2;

struct ContextAZState {
    int32_t value = 0;
    std::string settleGoOn;
    BatchMergeStepHook mergeStep = nullptr;
    std::string lastRecord;
    void reset() { *this = ContextAZState{}; }
};

ContextAZState& AZ() {
    static ContextAZState state;
    return state;
}

void ResetContextAZ() { AZ().reset(); }
NVX_REGISTER_RESET(ResetContextAZ);

bool IsOpenBatch(const std::string& name) { return RightText(name, 3) == "000"; }

// The whole lines of the twin, ready to append; a last line that a crash
// cut short is left out and logged, so that it never joins the batch as if
// it were whole.
std::string TwinLines(const std::string& path, const std::string& text, bool dropSecrets) {
    const std::string* content = &text;
    std::string out;
    size_t at = 0;
    int32_t lineNo = 0;
    while (at < content->size()) {
        size_t end = content->find('\n', at);
        ++lineNo;
        if (end == std::string::npos) {
            std::string rest = content->substr(at);
            if (!rest.empty() && rest != "\x1A")
                WriteLog("Damaged batch line:" + path + NumToText(lineNo) + " cut " +
                         LeftText(rest, 60));
            break;
        }
        std::string line = content->substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (dropSecrets) {
            // Records of other forms: only what marks itself as card data.
            BatchValues values;
            if (ParseBatchLine(line, values) &&
                values.size() >= static_cast<size_t>(kBatchMainValues)) {
                BatchValues reduced = values;
                DropCardSecrets(reduced, std::string());
                if (reduced != values) line = JoinBatchValues(reduced);
            }
        }
        out += line + "\r\n";
    }
    return out;
}

// Flushes a directory, so that a rename in it is on disk.
void SyncDirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void MergeStep(int32_t step) {
    if (AZ().mergeStep) AZ().mergeStep(step);
}

// A 64-bit FNV-1a digest: the merge marker names the texts it expects by
// length and digest, so that a merge cut short is recognised without doubt.
uint64_t Digest(std::string_view text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The merge marker: written and flushed before the merged batch is written
// under the twin's name, removed once it has replaced the batch. It holds
// the batch as it was (length, digest) and the merged text (length,
// digest).
constexpr const char* kMergeMarkerTag = "NVX TWIN MERGE";

struct MergeMarker {
    uint64_t batchLength = 0, batchDigest = 0, mergedLength = 0, mergedDigest = 0;
};

std::string MarkerPathOf(const std::string& batchPath) {
    return LeftText(batchPath, TextLength(batchPath) - 3) + "TWM";
}

// The twin that held the merged text of a batch that changed before the
// merge could end, kept for whoever looks into it.
std::string SetAsidePathOf(const std::string& batchPath) {
    return LeftText(batchPath, TextLength(batchPath) - 3) + "TWX";
}

bool ReadMarker(const std::string& path, MergeMarker& m) {
    const auto text = platform::ReadWholeFile(path);
    if (!text || text->size() > 256) return false;
    const std::vector<std::string> lines = platform::SplitLines(*text);
    if (lines.size() != 5 || lines[0] != kMergeMarkerTag) return false;
    uint64_t* fields[] = {&m.batchLength, &m.batchDigest, &m.mergedLength, &m.mergedDigest};
    for (size_t i = 0; i < 4; ++i) {
        const std::string& l = lines[i + 1];
        if (l.empty() || l.size() > 20) return false;
        uint64_t v = 0;
        for (char c : l) {
            if (c < '0' || c > '9') return false;
            const uint64_t d = static_cast<uint64_t>(c - '0');
            if (v > (UINT64_MAX - d) / 10) return false;
            v = v * 10 + d;
        }
        *fields[i] = v;
    }
    // The merged text begins with the batch it was made from.
    return m.batchLength <= m.mergedLength;
}

bool WriteMarker(const std::string& path, const MergeMarker& m) {
    const std::string text = std::string(kMergeMarkerTag) + "\n" + std::to_string(m.batchLength) + "\n" +
                             std::to_string(m.batchDigest) + "\n" + std::to_string(m.mergedLength) + "\n" +
                             std::to_string(m.mergedDigest) + "\n";
    if (!platform::WriteFileAtomic(path, text)) return false;
    SyncDirectoryOf(path);
    return true;
}

bool Matches(std::string_view text, uint64_t length, uint64_t digest) {
    return text.size() == length && Digest(text) == digest;
}

// A twin that begins with the marker's merged text is the merge cut between
// its two renames, whatever was written to the twin after it.
bool BeginsWithMerged(const std::string& twin, const MergeMarker& m) {
    return m.mergedLength > 0 && twin.size() >= m.mergedLength &&
           Matches(std::string_view(twin).substr(0, static_cast<size_t>(m.mergedLength)),
                   m.mergedLength, m.mergedDigest);
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// How much of join (the lines a cut merge added, then the lines written to
// the twin since) a changed batch already ends with: an ending cut short
// after it appended them must not append them again, even when the twin
// received more lines since. Only the whole of the added lines, followed by
// whole later lines, counts.
size_t AlreadyJoined(const std::string& batch, const std::string& join, size_t addedLength) {
    size_t joined = 0;
    for (size_t k = addedLength; k <= join.size();) {
        if (k > 0 && EndsWith(batch, std::string_view(join).substr(0, k))) joined = k;
        if (k == join.size()) break;
        const size_t eol = join.find('\n', k);
        k = eol == std::string::npos ? join.size() : eol + 1;
    }
    return joined;
}

// Ends a merge that a crash cut short, with the batch's lock held. The
// marker tells what the twin holds. A twin that begins with the merged text
// (the batch as it was, then the twin's lines and the record) is the merge
// cut between its renames, and what follows that text are lines written to
// the twin since, waiting as the twin's lines did: they are made whole and
// clean as a merge makes them, and the twin then replaces the batch when the
// batch is still the one it was made from. When the batch has changed since
// (settled, rewritten) only what the merge added and the later lines join it,
// and the twin is set aside: the batch's own lines are never taken twice. A
// twin that does not begin with the merged text holds none of the batch's
// lines: the merge had not begun (it still waits) or it has replaced the
// batch (a twin now is written since). The marker stays until the twin no
// longer holds the merged text. Returns what was done, empty when there was
// no merge to end.
std::string CompleteMergeLocked(const std::string& path) {
    const std::string marker = MarkerPathOf(path);
    std::error_code gone;
    if (!std::filesystem::exists(marker, gone)) return std::string();
    const std::string twinName = LeftText(path, TextLength(path) - 3) + "999";
    const auto twin = platform::FindFileNoCase(twinName);
    MergeMarker m;
    std::string done;
    std::string held =
        twin ? platform::ReadWholeFile(*twin).value_or(std::string()) : std::string();
    const std::string batch = platform::ReadWholeFile(path).value_or(std::string());
    if (!ReadMarker(marker, m)) {
        // The marker is written whole in one rename before anything else
        // moves: one that cannot be read tells nothing of a merge.
        done = "Twin merge marker unreadable, the merge had not begun: " + marker;
    } else if (!twin || !BeginsWithMerged(held, m)) {
        if (Matches(batch, m.batchLength, m.batchDigest))
            done = twin ? "Twin merge had not begun: " + *twin + " still waits"
                        : "Twin merge had not begun: " + path;
        else if (BeginsWithMerged(batch, m))
            done = "Twin merge completed: " + path;
        else
            done = "Twin merge ended: " + path + " changed since, the twin holds none of its lines";
    } else {
        const size_t mergedLength = static_cast<size_t>(m.mergedLength);
        const std::string later = TwinLines(*twin, held.substr(mergedLength), true);
        if (held.compare(mergedLength, std::string::npos, later) != 0) {
            // A line cut short or card data among the later lines: the
            // twin keeps only what may join the batch.
            held.replace(mergedLength, std::string::npos, later);
            if (!platform::WriteFileAtomic(*twin, held)) {
                WriteLog("Append failed:" + *twin + NumToText(errno));
                return "Twin merge not completed: " + *twin;
            }
            MergeStep(EndTwinCleaned);
        }
        if (Matches(batch, m.batchLength, m.batchDigest)) {
            if (!platform::ReplaceFile(*twin, path)) {
                WriteLog("Append failed:" + path + NumToText(errno));
                return "Twin merge not completed: " + *twin;
            }
            SyncDirectoryOf(path);
            MergeStep(EndBatchReplaced);
            done = "Twin merge completed: " + *twin + " -> " + path;
            if (!later.empty()) done += ", with the lines written to the twin since";
        } else {
            const size_t addedFrom = static_cast<size_t>(m.batchLength);
            const std::string join = held.substr(addedFrom);
            const size_t joined = AlreadyJoined(batch, join, mergedLength - addedFrom);
            if (joined < join.size()) {
                const std::string closed =
                    batch.empty() || batch.back() == '\n' ? batch : batch + "\r\n";
                if (!platform::WriteFileAtomic(path, closed + join.substr(joined))) {
                    WriteLog("Append failed:" + path + NumToText(errno));
                    return "Twin merge not completed: " + *twin;
                }
            }
            MergeStep(EndLinesAppended);
            const std::string aside = SetAsidePathOf(path);
            if (!platform::ReplaceFile(*twin, aside)) {
                WriteLog("Append failed:" + aside + NumToText(errno));
                return "Twin merge not completed: " + *twin;
            }
            SyncDirectoryOf(path);
            MergeStep(EndTwinSetAside);
            done = "Twin merge completed on a changed batch: its new lines appended to " + path +
                   ", the twin set aside as " + aside;
        }
    }
    std::error_code ec;
    std::filesystem::remove(marker, ec);
    MergeStep(EndMarkerRemoved);
    WriteLog(done);
    return done;
}

// True when the batch holds a line after its first (its date line).
bool HasRecords(const std::string& batch) {
    const size_t eol = batch.find('\n');
    return eol != std::string::npos && eol + 1 < batch.size();
}

// Appends the waiting twin and the record to the batch so that the twin's
// records can never be merged twice: the merged batch is first written
// whole under the twin's own name (replacing the twin in one rename), and
// then renamed over the batch. A marker written before the first rename
// tells a later process which texts to expect, so that a merge cut short
// between the renames is ended before the batch is read, appended to or
// settled (CompleteMergeLocked). A merge cut short that cannot be ended keeps
// its marker, and no new merge is begun over it. With the batch's lock held.
bool MergeTwin(const std::string& path, const std::string& twin, const std::string& record) {
    const std::string marker = MarkerPathOf(path);
    std::error_code ec;
    if (std::filesystem::exists(marker, ec)) {
        CompleteMergeLocked(path);
        if (std::filesystem::exists(marker, ec)) {
            WriteLog("Twin merge not ended, no new merge begun: " + marker);
            return false;
        }
    }
    std::string batch = platform::ReadWholeFile(path).value_or(std::string());
    MergeMarker m;
    m.batchLength = batch.size();
    m.batchDigest = Digest(batch);
    if (!batch.empty() && batch.back() != '\n') {
        // A crash cut the last line: it stays a line of its own.
        WriteLog("Cut line closed:" + path);
        batch += "\r\n";
    }
    std::string waiting = platform::ReadWholeFile(twin).value_or(std::string());
    // A merge cut short before merges left their marker: the twin already
    // starts with the batch. A batch of only its date line (a new one, or one
    // just settled) is no sign of that: every merged text starts with such a
    // line, and the records after it were never this batch's.
    if (HasRecords(batch) && waiting.compare(0, batch.size(), batch) == 0) {
        WriteLog("Merge of " + twin + " resumed");
        waiting.erase(0, batch.size());
    }
    const std::string merged = batch + TwinLines(twin, waiting, true) + record;
    m.mergedLength = merged.size();
    m.mergedDigest = Digest(merged);
    if (!WriteMarker(marker, m)) {
        WriteLog("Append failed:" + marker + NumToText(errno));
        return false;
    }
    MergeStep(MergeMarkerWritten);
    if (!platform::WriteFileAtomic(twin, merged)) {
        WriteLog("Append failed:" + twin + NumToText(errno));
        return false;
    }
    MergeStep(MergeTwinWritten);
    if (!platform::ReplaceFile(twin, path)) {
        WriteLog("Append failed:" + path + NumToText(errno));
        return false;
    }
    SyncDirectoryOf(path);
    MergeStep(MergeBatchReplaced);
    std::filesystem::remove(marker, ec);
    MergeStep(MergeMarkerRemoved);
    return true;
}

}  // namespace

void SetBatchMergeStepHook(BatchMergeStepHook hook) { AZ().mergeStep = hook; }

std::string CompleteTwinMerge(const std::string& batchPath) {
    // The marker is named after the batch as it is spelled on disk: one
    // look-up of that name, no listing of the directory, on every append.
    std::error_code ec;
    if (!std::filesystem::exists(MarkerPathOf(batchPath), ec)) return std::string();
    BatchFileLock lock(batchPath);
    if (!lock.Held()) {
        WriteLog("Twin merge not ended: " + lock.Why());
        return std::string();
    }
    return CompleteMergeLocked(batchPath);
}

std::string BatchRecordToAppend(const std::string& name, int32_t flag) {
    if (ProcFetchNum(ProcessorCode) != kKeepsFleetPrefix) {
        const int32_t account = ProcFetchNum(AccountField);
        if (account != kNoField && LeftText(GetField(account), 1) == "F")
            PutField(MidTextFrom(GetField(account), 2), account);
    }
    // While the setup switches file writing off the record is not written.
    return ProcFetchNum(NoFileWrite) == 0 ? BatchRecordText(flag, true, IsOpenBatch(name))
                                          : std::string();
}

void AppendBatchRecord(const std::string& name, int32_t& flag, batchfile::Result* result) {
    batchfile::Result unchanged;
    unchanged.kind = batchfile::Result::Unchanged;
    batchfile::Result& r = result != nullptr ? *result : unchanged;
    r = unchanged;
    if (name.empty()) return;
    const std::string path = BatchDataPath(name);
    const bool openBatch = IsOpenBatch(name);
    const std::string record = BatchRecordToAppend(name, flag);
    // A merge that a crash cut short is ended before anything joins the
    // batch, whatever the flag.
    if (openBatch) CompleteTwinMerge(path);
    if (flag != 0 && openBatch) {
        // The twin lies beside the batch: its name is the batch's path with
        // the twin's extension, looked up once whatever its case (resolving
        // its name as a data file first would list the directory a second
        // time on every append).
        const std::string twin = LeftText(path, TextLength(path) - 3) + "999";
        if (const auto found = platform::FindFileNoCase(twin)) {
            bool merged = false;
            {
                // The twin's records join the open batch: a change of the
                // letter's batch like any other, through the same locks.
                batchfile::LetterLock letter;
                const std::string stem = batchfile::LetterStemOf(path);
                int error = 0;
                std::string failed;
                if (!batchfile::ProcessHoldsLetter(stem) &&
                    !batchfile::HoldLetterShared(letter, stem, error, failed)) {
                    r.kind = batchfile::Result::Locked;
                    r.why = std::string("BATCH LOCKED: ") + RightText(failed, 20);
                    ProcStore(r.why, FileErrorText);
                    return;
                }
                BatchFileLock lock(path);
                if (!lock.Held()) {
                    WriteLog("Append failed:" + lock.Why());
                    r.kind = batchfile::Result::Locked;
                    r.why = lock.Why();
                    ProcStore(lock.Why(), FileErrorText);
                    return;
                }
                merged = MergeTwin(path, *found, record);
            }
            if (!merged) {
                r.kind = batchfile::Result::Failed;
                r.why = RightText(name, 20) + " append failed";
                ProcStore(r.why, FileErrorText);
            } else {
                r.kind = batchfile::Result::Done;
                AZ().lastRecord = record;
            }
            return;
        }
    }
    if (record.empty()) return;
    r = batchfile::Append(path, record);
    if (r.closedCutLine) WriteLog("Cut line closed:" + path);
    if (r.ok()) {
        AZ().lastRecord = record;
        return;
    }
    WriteLog("Append failed:" + r.why);
    ProcStore(r.kind == batchfile::Result::Locked ? r.why : RightText(name, 20) + " append failed",
              FileErrorText);
}

std::string LastAppendedRecord() { return AZ().lastRecord; }

std::string OpenBatchOfMerchant() {
    const std::string letter =
        MidText(ProcFetch(MerchantLetters), ProcFetchNum(MerchantIndex) + 1, 1);
    if (letter.empty() || letter == " ") return std::string();
    return BatchDataPath(ProcFetch(BatchBase) + letter + ".000");
}

void WriteBalanceFile(int32_t& value) {
    const std::string name = ProcFetch(BatchBase) + ProcFetch(SeqFileName) + ".BAL";
    if (ProcFetchNum(NoFileWrite) == 0) {
        const std::string path = BatchDataPath(name);
        if (!platform::WriteFileAtomic(path, BatchRecordText(kRecordTwoLines, true, true))) {
            WriteLog("Balance file not written:" + path);
            ProcStore(RightText(name, 20) + " write failed", FileErrorText);
        }
    }
    SaveContextAZ(1, value);
}

void SaveContextAZ(int32_t mode, int32_t& value) {
    ContextAZState& st = AZ();
    std::string tag = kContextTagAZ;
    if (mode == 0) {
        st.value = value;
        st.settleGoOn = ProcFetch(SettleGoOn);
        int32_t m = kParkMode;
        SaveRequestContext(tag, m);
        return;
    }
    value = st.value;
    ProcStore(st.settleGoOn, SettleGoOn);
    int32_t m = kTakeBackKeepMode;
    SaveRequestContext(tag, m);
}

}  // namespace nvx
