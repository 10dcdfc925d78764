// Program "T": sends a file of stored transactions to the card processor
// one record at a time, or hands the whole file to the processor's file
// route, answers and marks every record, and resumes an interrupted run from
// its work file. It never talks to the host itself: it puts the steps of the
// programs it needs in front of the pending steps and is entered again with
// their result. This file holds the entry, the run start and the choice of
// the batch; the record loop and the run end are in batch_transmit_loop.cpp.
#include "batch/batch_transmit_steps.h"

#include "batch/batch.h"
#include "comms/comms.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/program_entries.h"
#include "core/request_fields.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "txn/batch_line.h"
#include "txn/entry_helpers.h"
#include "txn/saved_requests.h"
#include "txn/showf.h"

namespace nvx {

namespace {

constexpr int32_t kAskSelector = 'A';
// Goes into ProgramOption, whereas kAskSelector goes into FileRouteSelector; both precede the same
// BatchTransmitFile call.
constexpr int32_t kRouteSelector = '0';
constexpr int32_t kConsoleB = 'B';
// Given to Answer for an empty batch, so that its result differs from the 0 of a refused request.
constexpr int32_t kNotSettledOk = 2;
constexpr int32_t kPassBoth = 2;
constexpr const char* kRunTag = "BT";
constexpr const char* kRunRejects = "NORVALEQ.bxx";
constexpr const char* kRunRejects2 = "NORVALEQ.bxx2";

void ResetTransmit() { TransmitState().reset(); }
NVX_REGISTER_RESET(ResetTransmit);

bool In(const std::string& code, std::initializer_list<const char*> list) {
    for (const char* c : list)
        if (code == c) return true;
    return false;
}

// Works on a copy because ResolveDataPath changes its argument in place, so callers keep the
// unresolved name.
std::string ResolvedData(const std::string& name) {
    std::string n = name;
    ResolveDataPath(n, 0, kBaseDataDir);
    return n;
}

}  // namespace

// The run outlives each entry. The program ends whenever it pushes steps and is built anew when
// they are done, so whatever must survive that gap belongs here and not in TransmitEntry.
TransmitRun& TransmitState() {
    static TransmitRun run;
    return run;
}

TransmitEntry::TransmitEntry() : run(TransmitState()) {}

// ---- Helpers ----------------------------------------------------------------------

TxStep TransmitEntry::Push(const std::string& steps) {
    // The new steps go in front and run before what was already waiting: with "AB" pending,
    // Push("XYTZ") stores "XYTZAB". The counter read on entry is written back, and Done ends the
    // loop of this entry.
    run.pending = steps + run.pending;
    ProcStore(run.pending, PGMS);
    ProcStoreNum(run.counter, QueuedRequestCount);
    return TxStep::Done;
}

void TransmitEntry::Answer(int32_t ok, int32_t store) {
    int32_t flag = ok;
    WriteAnswer(flag, store);
}

// The run's inbound and outbound names. Names that a request gives are
// taken only inside the engine's own directories; false when one is refused.
bool TransmitEntry::BatchIoNames() {
    // The two tags differ only in the case of their last letter. Only names that the request gives
    // are checked; the stored defaults are not. Both names are set in the run even when one is
    // refused, so a caller must look at the result before it opens anything.
    std::string in = TagValueOrDefault("FIL", std::string());
    std::string out = TagValueOrDefault("FIl", std::string());
    bool ok = true;
    if (!in.empty() && !RequestedFileName(in, kBaseDataDir)) ok = false;
    if (!out.empty() && !RequestedFileName(out, kBaseDataDir)) ok = false;
    if (in.empty()) in = ProcFetch(InboundBatchFile);
    if (out.empty()) out = ProcFetch(OutboundBatchFile);
    // A retransmit reads the refused records whatever FIL named, so this comes after the default
    // has been filled in.
    if (run.retransmitMarker == "R") in = run.rejectName.empty() ? RejectFileName() : run.rejectName;
    run.inbound = in;
    run.outbound = out;
    return ok;
}

// A name whose file part is the end of the inbound batch's name is that
// batch.
void TransmitEntry::SameAsInbound(std::string& name) const {
    const std::string inbound = ProcFetch(InboundBatchFile);
    const size_t cut = name.find_last_of(PathCharText() + "/");
    const std::string part = cut == std::string::npos ? name : name.substr(cut + 1);
    // The comparison is by ending: with an inbound name of "data/DAY.REQ", both "DAY.REQ" and
    // "other/DAY.REQ" become "data/DAY.REQ". A name that ends in a separator has an empty file
    // part and stays as it is.
    if (!part.empty() && RightText(inbound, TextLength(part)) == part) name = inbound;
}

std::string TransmitEntry::BackupNameOf(const std::string& name) const {
    // The cut takes off four characters, a dot and a three-letter extension: "SALES.REQ" gives
    // "SALES.BXX", and so does a plain "SALES".
    if (FindText(name, ".") > 0) return LeftText(name, TextLength(name) - 4) + ".BXX";
    return name + ".BXX";
}

// Where the refused records of a run go, and what the next retransmit reads.
std::string TransmitEntry::RejectFileName() const {
    // With a batch base of "AB" the file part is "ABX.bxx" on a normal run and "ABX.bxx2" on a
    // retransmit.
    const std::string retransmit = run.retransmitMarker == "R" ? ".bxx2" : ".bxx";
    return ProcFetch(RequestDataDir) + ProcFetch(BatchBase) + "X" + retransmit;
}

bool TransmitEntry::BatchHasRecords(const std::string& name) const {
    // A file that cannot be read counts as having no records, and so does one that holds only
    // blank lines.
    auto lines = platform::ReadLines(NativeFileName(ResolvedData(name)));
    if (!lines) return false;
    for (const std::string& l : *lines)
        if (!TrimRightText(l).empty()) return true;
    return false;
}

void TransmitEntry::RestoreRunRequest(int32_t mode) {
    // Uses the tag under which RunStart saved the request context with mode 0, so the two calls
    // must keep the same tag.
    std::string tag = kRunTag;
    int32_t m = mode;
    SaveRequestContext(tag, m);
    int32_t show = -3;
    Showf(show);
}

// The processor's file route wants the records of entry 3 apart.
void TransmitEntry::ExtractEntry3Records() {
    const std::string exchange = ResolvedData(NumToText(-MsgTxHostExchangeFile));
    // The old exchange file goes first, so that a failed open does not leave the records of an
    // earlier run behind.
    RemoveFile(exchange);
    int32_t out = 0, error = 0;
    OpenFileRetry(exchange, OpenWrite, out, error);
    if (error != 0) return;
    const std::string work = ProcFetch(FilePrefix) + MessageText(MsgTxWorkFile);
    for (;;) {
        int32_t ended = 0;
        ReadRequestRecord(work, kSplitStore, ended);
        // The call that reports -1 ends the loop before its record is looked at, so nothing is
        // written for it.
        if (ended == -1) break;
        // An account field of -1 means that field 2 holds the account; another value is itself the
        // number of the field.
        const int32_t account = ProcFetchNum(AccountField);
        std::string text = GetField(account == -1 ? 2 : account);
        IdentifyCard(text);
        // MerchantIndex is read only after IdentifyCard has been given this record's account, so
        // the choice is made record by record.
        if (ProcFetchNum(MerchantIndex) == 3) WriteKeptRecord(out);
    }
    int32_t ended = 0;
    ReadRequestRecord(std::string(), 2, ended);
    CloseFileNo(out);
}

// ---- Entry ------------------------------------------------------------------------

TxStep TransmitEntry::Entry() {
    // The slots are read again on every entry, since other programs may have changed them while
    // this one waited. The rest of the run keeps its values from the entry before.
    run.code = ProcFetch(RequestText);
    // An empty request text becomes "X", so the code comparisons further on never meet an empty
    // code.
    if (run.code.empty()) run.code = "X";
    run.answer = ProcFetch(ResponseText);
    run.pending = ProcFetch(PGMS);
    run.source = ProcFetchNum(RequestSource);
    run.finish = ProcFetchNum(FinishRequestFlag);
    run.hourly = ProcFetchNum(HourlyRequestFlag);
    run.reportRun = ProcFetchNum(ReportRunFlag);
    run.pinPad = ProcFetchNum(PinPadSetting);
    run.hostClose = ProcFetchNum(HostCloseMode);
    run.fieldCount = ProcFetchNum(FieldCount);
    run.counter = ProcFetchNum(QueuedRequestCount);
    run.requestDir = ProcFetch(RequestDir);
    run.recordLimit = ProcFetchNum(TransmitRecordLimit);
    option = ProcFetchNum(ProgramOption);
    // The option is the second letter of a pushed step pair. Push("L4TX") runs program L with
    // option 4 and then comes back here as T with option X, which continues at ReceiveResult. A
    // letter used in a push therefore needs its case here.
    switch (option) {
        case 'A': return TxStep::HostResult;
        case 'E': return TxStep::ExchangeClose;
        case 'L': return TxStep::AfterSelection;
        case 'M': return TxStep::FileModeEnd;
        case 'N': return TxStep::SessionCheck;
        case 'P':
            ProcStoreNum(-1, PortConnectedReport);
            message = MsgTxOk;
            return TxStep::RecordAnswer;
        case 'S': return TxStep::SettlementResult;
        case 'T': return TxStep::RunEnd;
        case 'X': return TxStep::ReceiveResult;
        case 'Y': return TxStep::UploadResult;
        case 'Z': return TxStep::TransferResult;
        // An option without a case of its own starts a new run, which clears the progress kept in
        // the run.
        default: return TxStep::RunStart;
    }
}

// ---- Run start and selection ------------------------------------------------------

TxStep TransmitEntry::RunStart() {
    ProcStoreNum(In(run.code, {"Ba", "Bb", "Bc", "SX"}) ? -1 : 0, BatchRunFlag);
    // The request context is saved only when no requests are queued; otherwise the one saved
    // earlier stays.
    if (run.counter == 0) {
        std::string tag = kRunTag;
        int32_t mode = 0;
        SaveRequestContext(tag, mode);
    }
    run.requestFileRun = false;
    run.workFile = ProcFetch(FilePrefix) + MessageText(MsgTxWorkFile);
    const bool noRequestFile = ProcFetch(RunRequestFile).empty();
    // An unattended run has no batch file. It needs PIN pad setting 1, or no request file together
    // with either a non-zero source below 2 or a finish request on console B. RunSelection can
    // still take this back.
    run.unattended = run.pinPad == 1 || (run.source != 0 && run.source < 2 && noRequestFile) ||
                     (run.finish != 0 && ProcFetchNum(ConsoleLetter) == kConsoleB && noRequestFile);
    // Without an IMM tag the default is the "no" letter, which stores 0.
    ProcStoreNum(TagValueOrDefault("IMM", ProcFetch(NoLetter)) == ProcFetch(YesLetter) ? -1 : 0,
                 TransmitImmediate);
    // Kept because AnswerFileChoice overwrites OfflineMode with -1.
    run.savedOffline = ProcFetchNum(OfflineMode);
    // The run is shared and static, so what an earlier run left has to be cleared by hand here. A
    // new field that must start fresh belongs in this list.
    run.backup.clear();
    run.fileMode = 0;
    run.noRetry = false;
    run.resumedAfter = 0;
    run.clerkRecordsRead = false;
    run.clerkRecords.clear();
    run.leftToClerk.clear();
    return TxStep::RunSelection;
}

TxStep TransmitEntry::RunSelection() {
    // This request needs no batch: the pushed steps end with T and option Z, so the work goes on
    // in TransferResult.
    if (run.code == "TR") return Push("XYTZ");
    run.upload = run.code == "Ba";
    run.bc = run.code == "Bc";
    // The sign tells the two codes apart, -1 for "Bb" and 1 for "BA"; tests for either one compare
    // with 0.
    run.results = run.code == "Bb" ? -1 : (run.code == "BA" ? 1 : 0);
    // These codes work on files, so the run must not take the unattended path that skips the
    // choice of a batch.
    if (run.upload || run.bc || run.results != 0) run.unattended = false;
    // The selector must be stored before the dispatch, and the reply is taken from ResultText
    // straight after it. A reply of 0 means that there is no file route and records go one at a
    // time.
    ProcStoreNum(kAskSelector, FileRouteSelector);
    DispatchProcessor(ModuleOp::BatchTransmitFile);
    run.hostFileExchange = ProcFetchNum(ResultText);
    run.exchangeProcessor = run.hostFileExchange != 0 ? ProcFetchNum(ProcessorCode) : 0;
    run.gBatch = run.code == "GS";
    run.operatorBatch = In(run.code, {"Bt", "BT", "IT"}) ? -1 : 0;
    if (run.operatorBatch != 0) run.unattended = false;
    run.retransmitMarker = GetField(0);
    if (!BatchIoNames()) {
        // A batch named outside the engine's directories is never read.
        ProcStore(MessageText(MsgTxInvalidRequest), ResponseText);
        ProcStore(MessageText(MsgTxInvalidRequest), AnswerText);
        ProcStoreNum(0, AuthorizeOKStore);
        std::string answerFile = ProcFetch(RunAnswerFile);
        // The answer goes to the run's own answer file, or to the request's companion file when
        // none is set. The name and both texts are stored before Answer is called.
        ProcStore(answerFile.empty() ? ProcFetch(RequestCompanion) : answerFile, AnswerFileName);
        Answer(0, 0);
        return TxStep::CloseC;
    }
    if (run.upload || run.results != 0 || run.bc) {
        // These modes get a work file of their own, named by a number and emptied at the start, so
        // they hold no progress to resume from. A failure to create it is only logged.
        run.workFile = NumToText(-MsgTxWorkFile);
        const std::string work = ResolvedData(run.workFile);
        if (!platform::WriteFileAtomic(NativeFileName(work), std::string()))
            WriteLog("Work file not created:" + work);
        run.sentCount = 0;
        run.unattended = false;
    }
    if (run.hostFileExchange == 0) return TxStep::AfterSelection;
    if (run.results != 0) {
        RestoreSlot224();
        // The results run comes back with option X at ReceiveResult, while the push below comes
        // back with option L at AfterSelection.
        return Push("L4TX");
    }
    CopyTextFile(ResolvedData(NumToText(-MsgTxHostExchangeFile)), ResolvedData(run.workFile));
    return Push("L0TL");
}

TxStep TransmitEntry::AfterSelection() {
    if (run.results != 0) return Push("XRTX");
    // An unattended run passes over batch choice, batch opening and the resume check.
    if (run.unattended) return TxStep::AnswerFileChoice;
    return TxStep::FileChoice;
}

TxStep TransmitEntry::FileChoice() {
    run.startCode = run.code;
    // Report, override and finish runs take the receipt choice from the copies setting; the others
    // take it from the TAG tag, which defaults to "no".
    if (run.reportRun != 0 || ProcFetchNum(BatchFileOverride) != 0 || run.finish != 0)
        run.receipt = ProcFetchNum(ReceiptCopies) > 0;
    else
        run.receipt = TagValueOrDefault("TAG", ProcFetch(NoLetter)) == ProcFetch(YesLetter);
    run.pass = 0;
    run.dateCut = false;
    run.recurring = false;
    std::string batch;
    // This test comes first, so "IT" takes the recurring schedule although RunSelection also
    // counts it as an operator batch.
    if (LeftText(run.code, 1) == "I") {
        run.recurring = true;
        batch = RecurringScheduleName();
    } else if (run.results != 0) {
        batch = ProcFetch(DataPath) + MessageText(MsgTxHostExchangeFile);
    } else if (run.upload || run.bc || run.fileMode != 0) {
        batch = run.inbound;
    } else if (run.gBatch) {
        batch = ProcFetch(BatchBase) + "G.000";
        ProcStore(batch, BatchFileName);
    } else if (run.operatorBatch == 0 && (run.source != 0 || run.finish != 0 || run.reportRun != 0) &&
               !ProcFetch(RunRequestFile).empty()) {
        batch = ProcFetch(RunRequestFile);
        // Makes AnswerFileChoice keep the answer file name that is already stored instead of
        // clearing it.
        run.requestFileRun = true;
    } else {
        return TxStep::BatchChoice;
    }
    // The result is not needed here: a batch that could not be opened leaves the file number at 0,
    // which BatchOpen and BatchAtEnd treat as an empty batch.
    OpenBatch(batch);
    return TxStep::BatchOpen;
}

TxStep TransmitEntry::BatchChoice() {
    run.pass = 0;
    run.dateCut = false;
    run.recurring = LeftText(run.code, 1) == "I";
    const int32_t entry3 = ProcFetchNum(MerchantProcessor + 3);
    std::string batch;
    if (!run.recurring && ProcFetchNum(AddressCheck) != 0 && run.operatorBatch != 0 &&
        ProcFetchNum(InstallCode1) != 'D' && (entry3 == 'A' || entry3 == '9')) {
        // Passing both ways takes precedence over the date cut, so a "Bt" run that meets these
        // conditions gets no cut-off.
        run.pass = kPassBoth;
    } else if (run.code == "Bt") {
        run.dateCut = true;
        run.cutFileFrom = kCutFileNotYet;
        const std::string cut = DateWithDash(TagValueOrDefault("cMD", TodayDate()));
        // A cut-off that is no date cuts nothing.
        run.cutoff = cut.size() == 8 && cut.find_first_not_of("0123456789") == std::string::npos
                         ? cut
                         : std::string();
    }
    if (run.recurring) {
        batch = RecurringScheduleName();
    } else {
        const std::string keptMarker = run.retransmitMarker;
        BatchIoNames();
        run.retransmitMarker = keptMarker;
        // With no inbound name at all, the run reads the reject file in the request data
        // directory.
        batch = run.inbound.empty() ? ProcFetch(RequestDataDir) + kRunRejects : run.inbound;
        SameAsInbound(batch);
        // Only the standing inbound batch has a backup that EmptyBatch may bring back.
        // SameAsInbound has to run first, so that a short form of that name compares equal here.
        run.backup = batch == ProcFetch(InboundBatchFile) ? BackupNameOf(batch) : std::string();
    }
    OpenBatch(batch);
    return TxStep::BatchOpen;
}

// ---- Batch open ---------------------------------------------------------------------

bool TransmitEntry::OpenBatch(const std::string& name) {
    // Closing first releases the file of the previous batch and lets the same batch be opened
    // again from its start, as ResumeCheck does.
    CloseBatch();
    run.batchName = name;
    const std::string ext = "." + MessageText(MsgTxTableExtension);
    // The extension is compared without regard to case and decides whether records are counted by
    // a table header or read up to the end of the file.
    run.tableFile = UpperText(RightText(name, TextLength(ext))) == UpperText(ext);
    run.tableHeaderRead = false;
    run.recordStart = -1;
    // A batch that is not there is an empty batch; it is not created.
    if (TestFileExists(ResolvedData(name)) == 0) return false;
    int32_t error = 0;
    OpenFileRetry(name, OpenUpdateBinary, run.batchFile, error);
    if (error != 0) {
        run.batchFile = 0;
        return false;
    }
    return true;
}

void TransmitEntry::CloseBatch() {
    if (run.batchFile != 0) CloseFileNo(run.batchFile);
    run.batchFile = 0;
}

bool TransmitEntry::BatchAtEnd() {
    if (run.batchFile == 0) return true;
    // A table ends by its record count and not by the end of the file: with 3 records counted and
    // 3 taken it is at its end, even if more bytes follow.
    if (run.tableFile) return run.tableRecordsTaken >= run.tableRecordCount;
    return EndOfFile(run.batchFile);
}

TxStep TransmitEntry::BatchOpen() {
    bool refusedTable = false;
    if (run.batchFile != 0) {
        // The first line of this kind of batch is read and dropped, so that the next read starts
        // at a record. ResumeCheck repeats this after it reopens the batch.
        if (run.gBatch) {
            std::string line;
            int32_t m = -1;
            ReadFromFileNo(run.batchFile, line, m);
        }
        // The header has to be read before BatchAtEnd is asked below, because a table's end is
        // judged by its record counts.
        if (run.tableFile && !ReadTableHeader()) refusedTable = true;
    }
    if (refusedTable) {
        // A table whose header does not fit its file is not read at all.
        WriteLog("Table batch refused:" + run.batchName);
        CloseBatch();
        ProcStoreNum(0, AuthorizeOKStore);
        ProcStore(MessageText(MsgTxInvalidRequest), AnswerText);
        ProcStore(MessageText(MsgTxInvalidRequest), ResponseText);
        const std::string answerFile = ProcFetch(RunAnswerFile);
        ProcStore(answerFile.empty() ? ProcFetch(RequestCompanion) : answerFile, AnswerFileName);
        Answer(0, 0);
        return TxStep::CloseC;
    }
    // This comes before the test for an empty batch, so HoldRename has to deal with a missing
    // batch itself.
    if (run.operatorBatch == 0 && !run.gBatch && run.fileMode == 0 && !run.upload && !run.bc &&
        run.results == 0 && run.hostFileExchange == 0 && (run.reportRun != 0 || run.finish != 0))
        return TxStep::HoldRename;
    if (run.results != 0) return TxStep::FileModeStart;
    run.recordsRead = 0;
    if (BatchAtEnd()) return TxStep::EmptyBatch;
    // Only runs that send record by record, and recurring ones, can resume; a file route run goes
    // straight on.
    if (run.recurring || (run.fileMode == 0 && !run.upload && !run.bc && run.hostFileExchange == 0))
        return TxStep::ResumeCheck;
    return TxStep::FileModeStart;
}

TxStep TransmitEntry::HoldRename() {
    // Noted before CloseBatch sets the file number to 0. The file is closed before the rename
    // because some platforms refuse to rename an open file.
    const bool opened = run.batchFile != 0;
    CloseBatch();
    if (!opened) {
        // With no batch the waiting steps are put back unchanged and the program ends without
        // writing an answer. A failed rename below ends the same way.
        ProcStore(run.pending, PGMS);
        return TxStep::Done;
    }
    // The last three characters are replaced, so "DAY.REQ" becomes "DAY.HLD".
    const std::string hold = LeftText(run.batchName, TextLength(run.batchName) - 3) + "HLD";
    // When the request file already has the held name there is nothing to rename, and the batch is
    // simply opened again.
    if (ProcFetch(RunRequestFile) != hold) {
        int32_t result = 0;
        RenameFile(ResolvedData(run.batchName), ResolvedData(hold), result);
        if (result != 0) {
            ProcStore(run.pending, PGMS);
            return TxStep::Done;
        }
        ProcStore(hold, RunRequestFile);
    }
    run.batchName = hold;
    int32_t error = 0;
    OpenFileRetry(hold, OpenRead, run.batchFile, error);
    if (error != 0) run.batchFile = 0;
    // The held batch goes on without the resume check and without the reject clean-up.
    return TxStep::FileModeStart;
}

TxStep TransmitEntry::EmptyBatch() {
    CloseBatch();
    if (!run.backup.empty() && BatchHasRecords(run.backup)) {
        int32_t answer = -1;
        // An operator batch is not asked: the answer stays -1 and the backup is renamed at once.
        // Either way this run still ends with nothing settled, and the restored records wait for a
        // later run.
        if (run.operatorBatch == 0) AskRetry(MsgTxRestoreBackup, 0, answer);
        if (answer == -1) {
            int32_t result = 0;
            RenameFile(ResolvedData(run.backup), ResolvedData(ProcFetch(InboundBatchFile)), result);
        }
    } else if (ProcFetchNum(ConsoleMode) != 0) {
        ShowStatusMessage(MsgTxNothingToSend, 0, 0, 0);
    }
    ProcStoreNum(0, AuthorizeOKStore);
    ProcStore(MessageText(MsgTxNothingSettled), AnswerText);
    ProcStore(MessageText(MsgTxNothingSettled), ResponseText);
    const std::string answerFile = ProcFetch(RunAnswerFile);
    ProcStore(answerFile.empty() ? ProcFetch(RequestCompanion) : answerFile, AnswerFileName);
    Answer(kNotSettledOk, 0);
    return TxStep::CloseC;
}

// ---- Resume check -----------------------------------------------------------------

TxStep TransmitEntry::ResumeCheck() {
    int32_t work = 0, error = 0;
    // No work file, or one that cannot be opened, means there is nothing to resume, and the batch
    // starts at its first record.
    if (TestFileExists(ResolvedData(run.workFile)) == 0) return TxStep::RejectCleanUp;
    OpenFileRetry(run.workFile, OpenRead, work, error);
    if (error != 0) return TxStep::RejectCleanUp;
    if (run.recurring) {
        int32_t op = 0, mode = 0;
        RecurringScheduleFile(op, mode);
    }
    bool failed = false;
    int32_t matched = 0;
    // Walks the work file and the batch side by side. Each matching pair moves the batch on by one
    // record, so after 3 matches the batch stands at its fourth record, where sending continues.
    for (;;) {
        std::string line;
        int32_t m = -1;
        ReadFromFileNo(work, line, m);
        if (TrimRightText(line).empty()) {
            if (m == -1) break;
            continue;
        }
        SplitBatchLine(line, kSplitStore);
        int32_t show = -3;
        Showf(show);
        // The key comes from the record split last, so it must be taken before ReadBatchRecord
        // brings in the batch's record.
        const std::string workKey = TransmitRecordKey();
        bool transmitted = false;
        // A batch that ends while the work file still has records is a mismatch too.
        if (BatchAtEnd() || !ReadBatchRecord(transmitted)) {
            failed = true;
            break;
        }
        const std::string batchKey = TransmitRecordKey();
        if (batchKey != workKey) {
            failed = true;
            break;
        }
        ++matched;
        if (run.recurring) {
            int32_t op = 4, flag = -1;
            RecurringScheduleFile(op, flag);
        }
        // The line between two records is dropped here, as the line before the first one was in
        // BatchOpen.
        if (run.gBatch && !BatchAtEnd()) {
            std::string next;
            int32_t mm = -1;
            ReadFromFileNo(run.batchFile, next, mm);
        }
        // Ends the walk when the last line held a record and no blank line follows it.
        if (m == -1) break;
    }
    CloseFileNo(work);
    refusedRestart = false;
    if (failed) {
        WriteLog("Work file does not match the batch after" + NumToText(matched) + " records");
        int32_t answer = -1;
        // Nobody to ask: the run starts over.
        if (ProcFetchNum(ConsoleMode) != 0) AskRetry(MsgTxWorkFileMismatch, 0, answer);
        if (answer == -1) {
            // Starting over needs the batch back at its beginning, with its first line or table
            // header read again, and the work file emptied so that old records cannot match later.
            OpenBatch(run.batchName);
            if (run.gBatch && run.batchFile != 0) {
                std::string line;
                int32_t mm = -1;
                ReadFromFileNo(run.batchFile, line, mm);
            }
            if (run.tableFile) ReadTableHeader();
            const std::string path = ResolvedData(run.workFile);
            if (!platform::WriteFileAtomic(NativeFileName(path), std::string()))
                WriteLog("Work file not emptied:" + path);
            if (run.recurring) {
                int32_t op = 0, mode = 1;
                RecurringScheduleFile(op, mode);
            }
            run.recordsRead = 0;
            matched = 0;
        } else {
            // Both files stay as they are, and the run leaves through CloseB below after the
            // recurring schedule has had its closing call.
            refusedRestart = true;
        }
    }
    run.resumedAfter = matched;
    if (matched > 0) WriteLog("Transmit resumes after record" + NumToText(matched));
    // Resume end.
    if (run.recurring) {
        int32_t op = 3, flag = 0;
        RecurringScheduleFile(op, flag);
    }
    if (refusedRestart) return TxStep::CloseB;
    RestoreRunRequest(2);
    return TxStep::RejectCleanUp;
}

// ---- Reject clean-up, file mode and the answer file ---------------------------------

TxStep TransmitEntry::RejectCleanUp() {
    // A retransmit run keeps these reject files; another run removes what earlier runs left there.
    if (run.retransmitMarker != "R") {
        RemoveFile(ProcFetch(RequestDataDir) + kRunRejects);
        RemoveFile(ProcFetch(RequestDataDir) + kRunRejects2);
    }
    if (run.recurring) {
        int32_t op = 0, mode = OpenAppend;
        RecurringScheduleFile(op, mode);
    }
    return TxStep::FileModeStart;
}

TxStep TransmitEntry::FileModeStart() {
    if (run.fileMode != 0 || run.upload) {
        // Nothing to send ends the run here, before the files are prepared and the processor's
        // route is called.
        if (BatchAtEnd()) {
            RestoreSlot224();
            return TxStep::RunEnd;
        }
        CopyTextFile(ResolvedData(NumToText(-MsgTxHostExchangeFile)), ResolvedData(run.workFile));
        const std::string marker = ResolvedData(NumToText(-MsgTxDefaultSendFile));
        if (!platform::WriteFileAtomic(NativeFileName(marker), std::string()))
            WriteLog("Marker file not created:" + marker);
        ProcStoreNum(kRouteSelector, ProgramOption);
        DispatchProcessor(ModuleOp::BatchTransmitFile);
    }
    return TxStep::AnswerFileChoice;
}

TxStep TransmitEntry::AnswerFileChoice() {
    if (!run.requestFileRun) ProcStore(std::string(), AnswerFileName);
    // Finish runs with an hourly flag of 0 or 1, runs with PIN pad setting 1 and "GS" runs skip
    // this block, unless one of the modes named first applies.
    if (run.operatorBatch != 0 || run.bc || run.fileMode != 0 || run.upload || run.results != 0 ||
        ((run.finish == 0 || (run.hourly != 0 && run.hourly != 1)) && run.pinPad != 1 && !run.gBatch)) {
        std::string name;
        const std::string answerFile = ProcFetch(RunAnswerFile);
        if (run.recurring) {
            name = ProcFetch(BatchBase) + "Y." + MessageText(MsgTxScheduleAnswers);
        } else if (run.bc || run.results != 0 || run.fileMode != 0 || run.upload) {
            name = run.outbound;
        } else if (run.operatorBatch == 0 && (run.finish != 0 || run.reportRun != 0)) {
            name = answerFile.empty() ? ProcFetch(RequestCompanion) : answerFile;
        } else if (run.operatorBatch == 0 && run.source != 0 && run.source != 2) {
            name = ProcFetch(RequestCompanion);
        } else {
            name = run.outbound;
            SameAsInbound(name);
            // Answers must not be written over the batch. If the outbound name turns out to be the
            // inbound batch, the standard outbound file is used. SameAsInbound comes first, so
            // that a short name is caught as well.
            if (name == ProcFetch(InboundBatchFile)) name = ProcFetch(OutboundBatchFile);
        }
        ResolveDataPath(name, 0, kBaseDataDir);
        ProcStore(name, AnswerFileName);
    }
    PutField(std::string(), 21);
    PutField(std::string(), 22);
    ProcStoreNum(-1, SettleGoOn);
    ProcStoreNum(-1, ExpiryField);
    // The value from before the run is in savedOffline, set by RunStart.
    ProcStoreNum(-1, OfflineMode);
    run.endOfRun = 0;
    run.routed = 0;
    // An unattended run already has its one record in the current request, so it skips reading and
    // goes straight to dispatch.
    if (run.unattended && run.results == 0) return TxStep::RecordDispatch;
    return TxStep::NextRecord;
}

// ---- The loop of one entry ----------------------------------------------------------

void TransmitEntry::Run() {
    TxStep step = Entry();
    // Each step does its part and names the next one. The loop leaves only on Done, which Push
    // returns after storing the waiting steps; a later entry picks the run up again through its
    // option letter. A new TxStep value needs a case here, or the loop would repeat without moving
    // on.
    while (step != TxStep::Done) {
        switch (step) {
            case TxStep::RunStart: step = RunStart(); break;
            case TxStep::RunSelection: step = RunSelection(); break;
            case TxStep::AfterSelection: step = AfterSelection(); break;
            case TxStep::FileChoice: step = FileChoice(); break;
            case TxStep::BatchChoice: step = BatchChoice(); break;
            case TxStep::BatchOpen: step = BatchOpen(); break;
            case TxStep::HoldRename: step = HoldRename(); break;
            case TxStep::EmptyBatch: step = EmptyBatch(); break;
            case TxStep::ResumeCheck: step = ResumeCheck(); break;
            case TxStep::RejectCleanUp: step = RejectCleanUp(); break;
            case TxStep::FileModeStart: step = FileModeStart(); break;
            case TxStep::AnswerFileChoice: step = AnswerFileChoice(); break;
            case TxStep::NextRecord: step = NextRecord(); break;
            case TxStep::RecordRead: step = RecordRead(); break;
            case TxStep::RecordDispatch: step = RecordDispatch(); break;
            case TxStep::RecordCode: step = RecordCode(); break;
            case TxStep::HostScan: step = HostScan(); break;
            case TxStep::RecordAnswer: step = RecordAnswer(); break;
            case TxStep::AnswerOk: step = AnswerOk(); break;
            case TxStep::AfterRecord: step = AfterRecord(); break;
            case TxStep::SessionCheck: step = SessionCheck(); break;
            case TxStep::StepPush: step = StepPush(); break;
            case TxStep::BlockEnd: step = BlockEnd(); break;
            case TxStep::SecondPass: step = SecondPass(); break;
            case TxStep::FileModeEnd: step = FileModeEnd(); break;
            case TxStep::UploadResult: step = UploadResult(); break;
            case TxStep::ReceiveResult: step = ReceiveResult(); break;
            case TxStep::TransferResult: step = TransferResult(); break;
            case TxStep::SettlementResult: step = SettlementResult(); break;
            case TxStep::HostResult: step = HostResult(); break;
            case TxStep::ExchangeClose: step = ExchangeClose(); break;
            case TxStep::RunWrapUp: step = RunWrapUp(); break;
            case TxStep::RunEnd: step = RunEnd(); break;
            // The three close steps share one method and differ only in the letter they pass.
            case TxStep::CloseA: step = Close('a'); break;
            case TxStep::CloseB: step = Close('b'); break;
            case TxStep::CloseC: step = Close('c'); break;
            case TxStep::Tail: step = Tail(); break;
            case TxStep::Done: break;
        }
    }
}

void BatchTransmitProgram() {
    // A new entry object is made on every call, so its own members start afresh while the shared
    // run carries on.
    TransmitEntry entry;
    entry.Run();
}

NVX_REGISTER_LOOP_PROGRAM(BatchTransmit, BatchTransmitProgram);

}  // namespace nvx
