// The import of the result lines of hosts "d" and "l" into the merchant's
// batch (`BatchTransmitPass`). Each call takes the next result line of the received
// file, pairs it with the request the batch transmit program has loaded (a
// request without a result line is set aside in the file of unanswered
// requests), lets the engine judge the host's answer and appends the request
// with its result to the merchant's batch file.
//
// A result file is imported once: the result lines taken so far, and a
// digest of them, are kept beside the data files, so that a second run over
// the same file (or over the file with lines appended) takes only the lines
// not yet taken.
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/batch_helpers.h"
#include "batch/batch_transmit.h"
#include "comms/comms.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/data_file/data_file_hosts.h"
#include "platform/files.h"
#include "setup/setup.h"
#include "txn/batch_append.h"

namespace nvx::datafile {

namespace {

constexpr int32_t kMsgFinished = 163;
constexpr const char* kTakenName = "RCI";

struct ImportState {
    bool reading = false;
    std::string name;
    int32_t skip = 0;     // result lines already taken by an earlier run
    int32_t seen = 0;     // result lines read in this run
    uint64_t digest = 0;  // of the result lines taken, in order
    int32_t taken = 0;
    ResultLine last;
    bool loggedOnce = false;  // host l logs its first request only
    void reset() { *this = ImportState(); }
};

ImportState& StateOf(Host host) {
    static ImportState d;
    static ImportState l;
    return host == Host::D ? d : l;
}

void ResetImport() {
    StateOf(Host::D).reset();
    StateOf(Host::L).reset();
}
NVX_REGISTER_RESET(ResetImport);

constexpr uint64_t kDigestStart = 1469598103934665603ULL;

uint64_t Digest(uint64_t h, const std::string& line) {
    for (unsigned char c : line) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    h ^= 0x0a;
    return h * 1099511628211ULL;
}

std::string Resolved(const std::string& name) {
    std::string n = name;
    ResolveDataPath(n, 0, kBaseDataDir);
    return NativeFileName(n);
}

std::string TakenFile(Host host) {
    return Resolved(ProcFetch(DataPath) + kTakenName + (host == Host::D ? "d" : "l"));
}

bool Ends(const std::string& line) { return !line.empty() && line[0] == '\x1b'; }

// At the start of a run: how many result lines of this file an earlier run
// took (0 when the kept digest is not that of the file's first lines).
void StartRun(Host host, ImportState& st, const std::string& name) {
    st.reading = true;
    st.name = name;
    st.seen = 0;
    st.skip = 0;
    st.digest = kDigestStart;
    st.taken = 0;
    auto kept = platform::ReadWholeFile(TakenFile(host));
    if (!kept) return;
    const size_t comma = kept->find(',');
    if (comma == std::string::npos) return;
    const int32_t count = TextToNum(kept->substr(0, comma));
    const std::string digestText = TrimRightText(kept->substr(comma + 1));
    auto lines = platform::ReadLines(Resolved(name));
    if (!lines || count <= 0) return;
    uint64_t h = kDigestStart;
    int32_t n = 0;
    ResultLine r;
    for (const std::string& l : *lines) {
        if (n == count || Ends(l)) break;
        if (!ParseResultLine(host, l, r)) continue;
        h = Digest(h, l);
        ++n;
    }
    if (n == count && std::to_string(h) == digestText) {
        st.skip = count;
        st.digest = h;
        st.taken = count;
    }
}

void KeepTaken(Host host, ImportState& st, const std::string& line) {
    st.digest = Digest(st.digest, line);
    ++st.taken;
    const std::string text = std::to_string(st.taken) + "," + std::to_string(st.digest) + "\n";
    if (!platform::WriteFileAtomic(TakenFile(host), text)) WriteLog("Import mark not written");
}

// The next result line not yet taken; false at the end of the file.
bool NextResult(Host host, ImportState& st, std::string& raw) {
    const std::string name = ProcFetch(FileRouteInbound);
    if (!st.reading || st.name != name) StartRun(host, st, name);
    for (;;) {
        int32_t f = 0;
        std::string line;
        ReadFileLine(name, f, line);
        if (f != 0 || Ends(line)) {
            if (f == 0) {
                int32_t close = 0;
                std::string none;
                ReadFileLine(std::string(), close, none);
            }
            st.reading = false;
            return false;
        }
        ResultLine r;
        if (!ParseResultLine(host, line, r)) continue;
        if (st.seen++ < st.skip) continue;
        st.last = r;
        raw = line;
        return true;
    }
}

bool Matches(const ResultLine& r) {
    if (GetField(2) != r.account) return false;
    const int32_t n = TextLength(r.key);
    if (n == 0) return true;
    return LeftText(UpperText(GetField(0)) + std::string(static_cast<size_t>(n), ' '), n) == r.key;
}

void ErrorAnswer(int32_t& flag) {
    ProcStore(MessageText(MsgTxError), ResponseText);
    ProcStoreNum(0, AuthorizeOKStore);
    flag = -1;
}

}  // namespace

bool ParseResultLine(Host host, const std::string& line, ResultLine& out) {
    const bool d = host == Host::D;
    if (d ? LeftText(line, 2) != "C " : LeftText(line, 1) != "S") return false;
    out.key = MidText(line, d ? 3 : 8, 16);
    out.account = TrimRightText(MidText(line, d ? 26 : 27, 16));
    out.amount = MidText(line, d ? 42 : 48, 5) + "." + MidText(line, d ? 47 : 53, 2);
    out.expiryYear = MidText(line, d ? 49 : 43, 2);
    out.expiryMonth = MidText(line, d ? 51 : 45, 2);
    out.answer = CleanHostText(MidTextFrom(line, d ? 53 : 56));
    return true;
}

void ImportHostResults(Host host, int32_t& flag) {
    ImportState& st = StateOf(host);
    flag = 0;
    std::string raw;
    const bool have = NextResult(host, st, raw);
    const ResultLine r = have ? st.last : ResultLine();
    for (;;) {
        if (ProcFetch(RequestText).empty()) {
            if (!have) {
                if (host == Host::L) ShowStatusMessage(kMsgFinished, -1, 1, 0);
                flag = -1;
                return;
            }
            break;
        }
        if (ProcFetchNum(OperatingMode) != 0) {
            std::string answer;
            TrainingResponse(answer);
            break;
        }
        if (have && Matches(r)) break;
        // A request without its result line is never lost.
        if (!AppendRecordToFile(ProcFetch(FileRouteWork))) {
            ErrorAnswer(flag);
            return;
        }
        ProcStore(std::string(), RequestText);
    }
    std::string account = r.account;
    IdentifyCard(account);
    const std::string answer = r.answer;
    std::string letter = MidText(ProcFetch(MerchantLetters), ProcFetchNum(MerchantIndex) + 1, 1);
    if (letter.empty() || letter == " ") letter = "C";
    if (ProcFetch(RequestText).empty()) {
        ClearFieldSlots();
        if (!r.key.empty()) PutField(r.key, 0);
        ProcStore("C1", RequestText);
        PutField(r.expiryMonth + r.expiryYear, 3);
        PutField(r.account, 2);
        PutField(r.amount, 4);
        if (host == Host::D) LogRequestMasked(ProcFetchNum(SettleRecordNo));
    }
    if (host == Host::L && !st.loggedOnce) {
        st.loggedOnce = true;
        LogRequestMasked(ProcFetchNum(SettleRecordNo));
    }
    ProcStore(answer, ResponseText);
    int32_t approved = 0;
    CheckAuthApproval(approved);
    std::string amount = r.amount;
    if (ProcFetchNum(OperatingMode) != 0) amount = GetField(ProcFetchNum(AmountField));
    const int32_t len = TextLength(amount);
    ProcStore(
        std::string(approved != 0 ? "A" : "N") + LeftText(amount, len - 3) + RightText(amount, 2),
        TxnStatus);
    ProcStoreNum(approved, AuthorizeOKStore);
    std::string number = letter;
    std::string second = answer;
    // A record whose number the counter cannot give is not stored, and its
    // line not taken: the pass ends as for a record that cannot be written,
    // and the next run brings the line in.
    if (!SeqNumberFile(number, second, -1)) {
        WriteLog("Result record not numbered: " + ProcFetch(FileErrorText));
        ErrorAnswer(flag);
        return;
    }
    ProcStore(number, SequenceNumber);
    const std::string batch = ProcFetch(BatchBase) + letter + ".000";
    ProcStore(batch, BatchFileName);
    // The record joins the batch through the batch-file door, as every
    // record of a transaction does.
    ProcStore(std::string(), FileErrorText);
    int32_t append = -1;
    AppendBatchRecord(batch, append);
    if (!ProcFetch(FileErrorText).empty()) {
        WriteLog("Result record not written: " + ProcFetch(FileErrorText));
        ErrorAnswer(flag);
        return;
    }
    if (have) KeepTaken(host, st, raw);
    ProcStore(std::string(), AnswerText);
}

}  // namespace nvx::datafile
