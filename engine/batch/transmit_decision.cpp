// What happens to one stored record of a transmit run: answered at once
// (found in the batch, not found, invalid, over the limit), skipped (after
// the cut-off date, not yet due, handed to the processor's file route, first
// pass), or sent to the host. And the copy of the recurring-payment
// schedule that a recurring run keeps while it goes through the schedule.
#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "batch/batch.h"
#include "batch/batch_transmit.h"
#include "batchfile/batch_door.h"
#include "comms/comms.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/file_open.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/entry_screen_helpers.h"
#include "txn/batch_append.h"
#include "txn/batch_line.h"
#include "txn/showf.h"

namespace nvx {

namespace {

constexpr int32_t kAnyProcessor = '*';
constexpr int32_t kOneRecordSelector = '1';
constexpr int32_t kScheduleFields = 21;
constexpr int32_t kRecurringBase = 7;
constexpr int32_t kIndexAfterAmount = 6;
constexpr int32_t kFirstPass = 2;
constexpr int32_t kShortAccountLength = 5;

struct DecisionState {
    std::string keptStatus;  // the status letter of the last batch search
    void reset() { *this = DecisionState(); }
};

DecisionState& Decision() {
    static DecisionState state;
    return state;
}

struct ScheduleState {
    int32_t copyNo = 0;
    bool fieldsCreated = false;
    std::array<std::string, kScheduleFields> kept{};
    std::string keptCode;
    int32_t due = 0;
    void reset() {
        if (copyNo != 0) CloseFileNo(copyNo);
        *this = ScheduleState();
    }
};

ScheduleState& Schedule() {
    static ScheduleState state;
    return state;
}

void ResetTransmitDecision() {
    Decision().reset();
    Schedule().reset();
}
NVX_REGISTER_RESET(ResetTransmitDecision);

bool VoidType(int32_t type) {
    return type == TxnKind::VoidOrForce || type == TxnKind::AmountChange ||
           type == TxnKind::Completion;
}

// The field that the first tag of the list names, -1 when the request
// carries none of them as a field of its own.
int32_t TaggedField(const std::string& list) {
    std::string tags = list;
    const int32_t at = FindTagValue(tags);
    return at >= 0 ? at : -1;
}

// A date as YYYYMMDD when it is one; empty otherwise.
std::string DateKey(const std::string& date) {
    if (TextLength(TrimRightText(date)) < 6) return std::string();
    const std::string ymd = DateWithDash(date);
    if (ymd.size() != 8 || ymd.find_first_not_of("0123456789") != std::string::npos)
        return std::string();
    const int32_t month = TextToNum(ymd.substr(4, 2)), day = TextToNum(ymd.substr(6, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::string();
    return ymd;
}

}  // namespace

// ---- Kept records ---------------------------------------------------------------

namespace {

constexpr const char* kVerificationTags[] = {"CVV", "CVv", "CV2", "CVC"};
constexpr const char* kMaskedValue = "****";

// The current record as the files that outlive a run keep it.
BatchValues KeptValues() {
    BatchValues values = RequestValues();
    for (size_t at = 1; at < values.size(); ++at) {
        std::string v = ReduceTrackData(values[at]);
        // A verification value tagged inside a field keeps its tag and
        // loses its digits.
        for (const char* tag : kVerificationTags) {
            const std::string marker = std::string("<") + tag + ">";
            size_t p = v.find(marker);
            while (p != std::string::npos) {
                const size_t start = p + marker.size();
                size_t end = v.find('<', start);
                if (end == std::string::npos) end = v.size();
                if (end > start) v.replace(start, end - start, kMaskedValue);
                p = v.find(marker, start);
            }
        }
        values[at] = v;
    }
    const std::string cells = ProcFetch(FieldTagCells);
    for (const char* tag : kVerificationTags)
        for (size_t p = 0; p + 3 <= cells.size(); p += 4)
            if (cells.compare(p, 3, tag) == 0 && p / 4 + 1 < values.size() &&
                !values[p / 4 + 1].empty())
                values[p / 4 + 1] = kMaskedValue;
    return values;
}

}  // namespace

std::string TransmitRecordKey() {
    const BatchValues v = KeptValues();
    std::string key;
    for (size_t i = 0; i < 6 && i < v.size(); ++i) key += v[i];
    return key;
}

std::string KeptRecordText() { return JoinBatchValues(KeptValues()); }

void WriteKeptRecord(int32_t n) {
    if (ProcFetchNum(NoFileWrite) != 0) return;
    PrintToFile(n, JoinBatchValues(KeptValues()), 0);
}

bool AppendKeptRecord(const std::string& name, batchfile::Result* result) {
    batchfile::Result r;
    r.kind = batchfile::Result::Unchanged;
    if (!name.empty() && ProcFetchNum(NoFileWrite) == 0 &&
        !AppendWholeLines(BatchDataPath(name), JoinBatchValues(KeptValues()) + "\r\n", &r))
        WriteLog("Record not kept:" + name + " " + r.why);
    if (result != nullptr) *result = r;
    return r.ok();
}

namespace {

// What the file at path holds before a run first writes to it: its length,
// kCutFileAbsent when there is none, kCutFileOther when something else than
// a regular file stands under its name (nothing of it is ever cut).
int64_t CutFileLength(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? kCutFileAbsent : kCutFileOther;
    return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : kCutFileOther;
}

// The records this run kept for the next run are taken back out of their
// file: the batch, which stays where it was, still holds them, and the next
// run keeps them again. Through the file's lock, cut back to the length it
// had (a cut needs no room on a full disk), or removed when there was none.
void TakeBackCutRecords(const TransmitRun& run, const std::string& path) {
    if (run.cutFileFrom < kCutFileAbsent) return;
    BatchFileLock lock(path);
    std::string why;
    if (!lock.Held()) {
        why = lock.Why();
    } else if (run.cutFileFrom == kCutFileAbsent ? batchfile::RemoveRegular(path, why)
                                                 : batchfile::CutBack(path, run.cutFileFrom, why)) {
        return;
    }
    WriteLog("Records kept for the next run not taken back: " + why);
}

// A record that cannot be kept or noted as gone through stops the run: the
// record stays unmarked in the batch, the batch is not put aside as its
// backup nor replaced by the records kept for the next run (those of this
// run are taken back), and the run ends as not complete. The log says which
// record and why; the next run reads the batch again, and the records it
// sent already are marked there.
void StopRunAtRecord(TransmitRun& run, const std::string& what, const std::string& path,
                     const batchfile::Result& r) {
    WriteLog("Transmit stopped at record" + NumToText(run.recordsRead) + ", not " + what + ": " +
             StoreRefusalText(path, r));
    if (run.dateCut) {
        TakeBackCutRecords(run, BatchDataPath(ChangeExtension(ProcFetch(InboundBatchFile))));
        run.dateCut = false;
    }
    run.backup.clear();
    run.noRetry = true;
    run.endOfRun = -1;
}

// A record dated after the cut-off waits for a later run: it goes to the
// file of the records kept for the next run, then is noted in the work file
// as gone through.
void KeepForNextRun(TransmitRun& run) {
    const std::string kept = ChangeExtension(ProcFetch(InboundBatchFile));
    const std::string path = BatchDataPath(kept);
    if (run.cutFileFrom == kCutFileNotYet) run.cutFileFrom = CutFileLength(path);
    int32_t flag = 0;
    batchfile::Result r;
    AppendBatchRecord(kept, flag, &r);
    if (!r.ok()) {
        StopRunAtRecord(run, "kept for the next run", path, r);
        return;
    }
    if (!AppendKeptRecord(run.workFile, &r))
        StopRunAtRecord(run, "noted in the work file", BatchDataPath(run.workFile), r);
}

}  // namespace

// ---- The record decision ----------------------------------------------------------

void DecideTransmitRecord(TransmitRun& run, int32_t& result, std::string& step, int32_t& message) {
    DecisionState& st = Decision();
    Schedule().due = 0;
    step.clear();
    message = 0;
    int32_t type = ProcFetchNum(TxnType);
    run.code = ProcFetch(RequestText);

    // A record that refers to a stored transaction finds it first.
    if (ProcFetchNum(InstallCode1) != kAnyProcessor &&
        (VoidType(type) || run.code == "TS" || run.code == "TU")) {
        int32_t flag = -1;
        FindBatchTransaction(flag, run.code);
        const std::string status = ProcFetch(TxnStatus);
        if (flag != -1) {
            st.keptStatus = "T";
            message = MsgTxNotFound;
            result = DecisionAnswer;
            return;
        }
        if (!VoidType(type) && ProcFetchNum(ResendRecord) == 0) {
            st.keptStatus = "T";
            message = run.code == "TS" ? MsgTxFound : MsgTxOk;
            if (run.code != "TU") {
                result = DecisionAnswer;
                return;
            }
            ProcStoreNum(2, AccountField);
            std::string account = GetField(2);
            IdentifyCard(account);
            result = DecisionRouted;
            return;
        }
        st.keptStatus = status;
        if (!VoidType(type)) {
            ProcStore(std::string(), AnswerText);
            ProcStore(std::string(), ResponseText);
            st.keptStatus = (LeftText(status, 1) == "R" ? "C" : "A") + MidTextFrom(status, 2);
        }
    }
    ProcStore(st.keptStatus, TxnStatus);

    // Records dated after the cut-off wait for a later run. The dates are
    // compared as dates, whatever order the display form puts them in.
    if (run.dateCut) {
        const std::string recordDate = DateKey(TagValueOrDefault("cMD", std::string()));
        if (!recordDate.empty() && !run.cutoff.empty() && recordDate > run.cutoff) {
            KeepForNextRun(run);
            result = DecisionSkip;
            return;
        }
    }

    ProcStore(std::string(), CardParseResult);
    ProcStore(std::string(), ForcedAccountFlag);
    if (run.recurring) {
        int32_t op = 1, due = 0;
        RecurringScheduleFile(op, due);
        if (due == 0) {
            AppendKeptRecord(run.workFile);
            result = DecisionSkip;
            return;
        }
        type = ProcFetchNum(TxnType);
        run.code = ProcFetch(RequestText);
    }

    if (LeftText(run.code, 1) != "R") NormalizeAmountFields();
    const int32_t amountField = ProcFetchNum(AmountField);
    const int32_t accountField = ProcFetchNum(AccountField);
    const int32_t postal = ProcFetchNum(AvsPostalField), street = ProcFetchNum(AvsStreetField);
    const std::string amount = amountField == -1 ? std::string() : GetFieldAmount(amountField);

    // Processors that take whole batch files get their records through the
    // file route.
    bool fileRoute = false;
    if (amountField != -1 && accountField != -1 &&
        (run.upload || run.fileMode != 0 || (run.pass == kFirstPass && postal != -1 && street != -1)) &&
        (run.pass != kFirstPass || !GetField(street).empty() || !GetField(postal).empty())) {
        std::string none;
        IdentifyCard(none);
        const int32_t entryCode = ProcFetchNum(MerchantProcessor + ProcFetchNum(MerchantIndex));
        if ((entryCode == 'A' || entryCode == '9') &&
            (type == TxnKind::Sale || type == TxnKind::C7Group)) {
            if (run.pass == kFirstPass) {
                run.fileMode = -1;
                run.endOfRun = -1;
            } else {
                fileRoute = true;
            }
        }
    }
    // A processor that takes the whole batch as a data file gets every
    // record of its cards written into that file; the file goes to the host
    // once the batch is read.
    if (!fileRoute && run.pass != kFirstPass && run.hostFileExchange != 0 && run.results == 0 &&
        amountField != -1 && accountField != -1) {
        std::string none;
        IdentifyCard(none);
        const int32_t entryCode = ProcFetchNum(MerchantProcessor + ProcFetchNum(MerchantIndex));
        fileRoute = entryCode == run.exchangeProcessor;
    }
    if (run.pass == kFirstPass) {
        result = DecisionSkip;
        return;
    }
    if (fileRoute) {
        ProcStore(amount, TxnAmount);
        ProcStoreNum(0, SettleRecordNo);
        ProcStoreNum(kOneRecordSelector, FileRouteSelector);
        DispatchProcessor(ModuleOp::BatchTransmitFile);
        AppendKeptRecord(run.workFile);
        ++run.sentCount;
        result = DecisionSkip;
        return;
    }

    // Validation.
    if (run.code.empty() || TextLength(run.code) > 3) message = MsgTxInvalidRequest;
    const std::string first = LeftText(run.code, 1);
    if (first == "C" || first == "D" || first == "G") {
        if (ProcFetchNum(ExpiryField) != -1) {
            ProcStoreNum(0, ExpirySwap);
            std::string entry;
            message = CheckExpiryDate(entry, type == TxnKind::Completion ? 0 : -1);
        }
        const int32_t processor = ProcFetchNum(ProcessorCode);
        if (accountField != -1 &&
            (ProcFetchNum(PaymentType) != Payment::Check || processor == 'P' || processor == 'c')) {
            std::string none;
            IdentifyCard(none);
            if (ProcFetch(CardName).empty() ||
                KeyedText(4, ProcFetchNum(MerchantIndex)) == MessageText(MsgTxNotAccepted)) {
                const std::string routed = ProcFetch(CardRouting);
                const int32_t value = TextToNum(routed);
                message = value;
                if (value == 0 || TextLength(routed) >= kShortAccountLength) message = MsgTxCardNotAccepted;
                ProcStore(std::string(), CardName);
                ProcStore(std::string(), BatchFileName);
            }
        }
        if (amountField != -1) {
            const int32_t sign = CompareAmounts(amount, "0");
            const int32_t industry = ProcFetchNum(IndustryClass);
            if (sign < 0 ||
                (sign == 0 && industry != Industry::Gas && industry != Industry::FuelPump &&
                 ProcFetchNum(Amount2Field) == -1 && FindText("C4 C6 CO", run.code) == 0)) {
                message = MsgTxInvalidRequest;
            } else if (CompareAmounts(amount, ProcFetch(MaxAmount)) >= 0) {
                message = MsgTxOverLimit;
            }
        }
    }
    if (message != 0) {
        result = DecisionAnswer;
        return;
    }

    // Sent: through the routing program or straight to host authorization.
    const bool routing = (ProcFetchNum(OptionFlag211) > 1 && run.operatorBatch == 0 &&
                          (type == TxnKind::GAGroup || type == TxnKind::Return ||
                           type == TxnKind::VoidOrForce || type == TxnKind::Completion)) ||
                         (first != "C" && first != "D" && first != "G") ||
                         (run.pinPad != 1 && run.operatorBatch == 0 && run.savedOffline == -1 &&
                          ProcFetchNum(QueuedRequestCount) == 0);
    step = std::string(routing ? "2" : "A") + " TA";
    result = DecisionPushStep;
}

// ---- The recurring-payment schedule ---------------------------------------------

std::string RecurringScheduleName() {
    return ProcFetch(BatchBase) + "Y." + MessageText(MsgTxScheduleExtension);
}

namespace {

std::string ScheduleCopyName() { return ProcFetch(FilePrefix) + "TRI"; }

void MoveScheduleField(const std::array<std::string, kScheduleFields>& line, int32_t from,
                       int32_t to) {
    if (to < 0 || to >= kScheduleFields) return;
    PutField(line[static_cast<size_t>(from)], to);
}

}  // namespace

void RecurringScheduleFile(int32_t& operation, int32_t& flag) {
    ScheduleState& st = Schedule();
    switch (operation) {
        case 0: {
            if (st.copyNo != 0) CloseFileNo(st.copyNo);
            int32_t error = 0;
            OpenFileRetry(ScheduleCopyName(), flag, st.copyNo, error);
            if (error != 0) st.copyNo = 0;
            return;
        }
        case 1: {
            int32_t due = 0;
            RecurringDue(kRecurringBase, due);
            if (due == 0) {
                if (st.copyNo != 0) WriteRequestRecord(st.copyNo, kRecordNoExtension, 0);
                return;
            }
            st.fieldsCreated = true;
            for (int32_t i = 0; i < kScheduleFields; ++i) st.kept[static_cast<size_t>(i)] = GetField(i);
            st.keptCode = ProcFetch(RequestText);
            const std::string codes = ProcFetch(TxCodeTable);
            const std::string sale = FindText(codes, "C1") > 0 ? "C1" : LeftText(codes, 2);
            ProcStore(sale, RequestText);
            int32_t show = -3;
            Showf(show);
            for (int32_t i = ProcFetchNum(AmountField) + 1; i < kScheduleFields; ++i)
                if (i >= 0) PutField(std::string(), i);
            MoveScheduleField(st.kept, 5, ProcFetchNum(AvsPostalField));
            MoveScheduleField(st.kept, 6, ProcFetchNum(AvsStreetField));
            MoveScheduleField(st.kept, 12, TaggedField("TAXCMXCMxcmxcmXam3"));
            MoveScheduleField(st.kept, 13, TaggedField("CMOCmo"));
            const int32_t cmg = TaggedField("CMG");
            MoveScheduleField(st.kept, 7, cmg);
            if (cmg >= 0 && cmg + 1 < kScheduleFields)
                PutField(AddNumText(st.kept[10], "1"), cmg + 1);
            int32_t routed = 0;
            RouteBatchRecord(0, routed);
            st.due = due;
            flag = due;
            return;
        }
        case 2: {
            if (st.fieldsCreated) {
                for (int32_t i = 0; i < kScheduleFields; ++i) PutField(st.kept[static_cast<size_t>(i)], i);
                if (!st.keptCode.empty()) ProcStore(st.keptCode, RequestText);
            }
            if (flag != 0) {
                int32_t index = TaggedField("INX");
                if (index < 0) index = ProcFetchNum(AmountField) + kIndexAfterAmount;
                if (index >= 0 && index < kScheduleFields) {
                    PutField(NumToText(TextToNum(GetField(index)) + 1), index);
                    if (index + 1 < kScheduleFields) PutField(ProcFetch(CurrentDate), index + 1);
                }
            }
            if (st.copyNo != 0) WriteRequestRecord(st.copyNo, kRecordNoExtension, 0);
            st.fieldsCreated = false;
            return;
        }
        case 3: {
            CloseFileNo(st.copyNo);
            if (flag != 0) {
                std::string copy = ScheduleCopyName(), schedule = RecurringScheduleName();
                ResolveDataPath(copy, 0, kBaseDataDir);
                ResolveDataPath(schedule, 0, kBaseDataDir);
                int32_t result = 0;
                RenameFile(copy, schedule, result);
            }
            return;
        }
        case 4: {
            if (st.copyNo == 0 || EndOfFile(st.copyNo)) {
                flag = 0;
                return;
            }
            std::string line;
            int32_t m = -1;
            ReadFromFileNo(st.copyNo, line, m);
            return;
        }
        default:
            return;
    }
}

}  // namespace nvx
