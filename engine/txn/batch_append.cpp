#include "txn/batch_append.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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

// Appends the waiting twin and the record to the batch so that the twin's
// records can never be merged twice: the merged batch is first written
// whole under the twin's own name (replacing the twin in one rename), and
// then renamed over the batch. A crash between the two renames leaves the
// merged text under the twin's name, starting with the whole batch; the
// next merge recognises it by that and takes only what follows the batch.
bool MergeTwin(const std::string& path, const std::string& twin, const std::string& record) {
    std::string batch = platform::ReadWholeFile(path).value_or(std::string());
    if (!batch.empty() && batch.back() != '\n') {
        // A crash cut the last line: it stays a line of its own.
        WriteLog("Cut line closed:" + path);
        batch += "\r\n";
    }
    std::string waiting = platform::ReadWholeFile(twin).value_or(std::string());
    if (!batch.empty() && waiting.compare(0, batch.size(), batch) == 0) {
        WriteLog("Merge of " + twin + " resumed");
        waiting.erase(0, batch.size());
    }
    const std::string merged = batch + TwinLines(twin, waiting, true) + record;
    if (!platform::WriteFileAtomic(twin, merged)) {
        WriteLog("Append failed:" + twin + NumToText(errno));
        return false;
    }
    MergeStep(1);
    if (!platform::ReplaceFile(twin, path)) {
        WriteLog("Append failed:" + path + NumToText(errno));
        return false;
    }
    SyncDirectoryOf(path);
    MergeStep(2);
    return true;
}

}  // namespace

void SetBatchMergeStepHook(BatchMergeStepHook hook) { AZ().mergeStep = hook; }

void AppendBatchRecord(const std::string& name, int32_t& flag) {
    if (name.empty()) return;
    const std::string path = BatchDataPath(name);
    if (ProcFetchNum(ProcessorCode) != kKeepsFleetPrefix) {
        const int32_t account = ProcFetchNum(AccountField);
        if (account != kNoField && LeftText(GetField(account), 1) == "F")
            PutField(MidTextFrom(GetField(account), 2), account);
    }
    const bool openBatch = IsOpenBatch(name);
    // While the setup switches file writing off the record is not written.
    const std::string record = ProcFetchNum(NoFileWrite) == 0 ? BatchRecordText(flag, true, openBatch) : std::string();
    if (flag != 0 && openBatch) {
        const std::string twin = BatchDataPath(LeftText(name, TextLength(name) - 3) + "999");
        if (const auto found = platform::FindFileNoCase(twin)) {
            if (!MergeTwin(path, *found, record)) ProcStore(RightText(name, 20) + " append failed", FileErrorText);
            return;
        }
    }
    if (record.empty()) return;
    if (!AppendWholeLines(path, record)) ProcStore(RightText(name, 20) + " append failed", FileErrorText);
}

std::string OpenBatchOfMerchant() {
    const std::string letter = MidText(ProcFetch(MerchantLetters), ProcFetchNum(MerchantIndex) + 1, 1);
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
