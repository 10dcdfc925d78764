// The record loop of program "T" and the end of a run: each stored record is
// read (from a text batch or a table-format batch), dispatched by its code,
// sent or answered, marked in place with "X" and written to the work file
// before the next one is read; then the run answers, puts the batch aside as
// its backup and hands the loop back.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "batch/batch.h"
#include "batch/batch_transmit_steps.h"
#include "comms/comms.h"
#include "comms/host_journal.h"
#include "core/console_lines.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/main_program.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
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
#include "setup/setup.h"
#include "txn/batch_append.h"
#include "txn/batch_line.h"
#include "txn/entry_helpers.h"
#include "txn/receipt_printing.h"
#include "txn/saved_requests.h"
#include "txn/showf.h"

namespace nvx {

namespace {

constexpr int32_t kCallerSource = 2;
constexpr int32_t kStatusLineWidth = 60;
constexpr int32_t kPassBoth = 2;
constexpr int32_t kProcessorC = 'C';
constexpr int32_t kProcessorW = 'W';
constexpr int32_t kTableHeaderSize = 32;
constexpr int32_t kTableDescriptorSize = 32;
constexpr int32_t kTableWidthByte = 16;  // from 0: byte 17 of a descriptor
constexpr int32_t kTableCodeWidth = 2;
constexpr const char* kRunTag = "BT";
constexpr const char* kRunRejects = "NORVALEQ.bxx";
constexpr const char* kRunRejects2 = "NORVALEQ.bxx2";

std::string ResolvedData(const std::string& name) {
    std::string n = name;
    ResolveDataPath(n, 0, kBaseDataDir);
    return n;
}

bool Listed(const std::string& list, const std::string& code) {
    return TextLength(code) == 2 && FindText(list, code) > 0;
}

// The name of a file of the working directory's data directory as the
// journal names it (relative to it); empty for a file elsewhere.
std::string NameInWorkingDirectory(const std::string& name) {
    const std::string marker = "X";
    std::string here = BatchDataPath(marker);
    here.resize(here.size() - marker.size());
    const std::string path = BatchDataPath(name);
    if (here.empty() || path.size() <= here.size() || path.compare(0, here.size(), here) != 0)
        return std::string();
    const std::string rest = path.substr(here.size());
    return rest.find_first_of("/\\") == std::string::npos ? rest : std::string();
}

// A file's device and inode as the journal names them; empty when there is
// no such file.
std::string FileIdOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::string();
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

int32_t LittleEndian(const std::string& bytes, size_t at, size_t count) {
    uint32_t v = 0;
    for (size_t i = 0; i < count && at + i < bytes.size(); ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(v);
}

}  // namespace

// ---- Reading the batch --------------------------------------------------------------

bool TransmitEntry::ReadBatchRecord(bool& transmitted) {
    transmitted = false;
    run.recordStart = -1;
    if (run.tableFile) return ReadTableRecord(transmitted);
    std::string line;
    int32_t m = -1;
    do {
        if (EndOfFile(run.batchFile)) return false;
        m = -1;
        ReadFromFileNo(run.batchFile, line, m);
    } while (TrimRightText(line).empty());
    run.recordStart = LastLineRead().before;
    run.recordLength = static_cast<int64_t>(line.size());
    while (run.recordLength > 0 && (line[static_cast<size_t>(run.recordLength) - 1] == '\n' ||
                                    line[static_cast<size_t>(run.recordLength) - 1] == '\r'))
        --run.recordLength;
    if (run.gBatch && !EndOfFile(run.batchFile)) {
        std::string next;
        int32_t mm = -1;
        ReadFromFileNo(run.batchFile, next, mm);
        line += "," + next;
    }
    run.recordEnd = FilePosition(run.batchFile);
    // A transmitted line carries "X" over its opening quote.
    transmitted = LeftText(line, 1) == "X";
    if (transmitted) line[0] = '"';
    if (!SplitBatchLine(line, run.gBatch ? kSplitExtension : kSplitStore)) {
        WriteLog("Damaged batch line:" + run.batchName + " at" +
                 NumToText(static_cast<int32_t>(run.recordStart)));
        ClearFieldSlots();
        ProcStore(std::string(), RequestText);
    }
    return true;
}

// A table-format batch: a header with the header and record lengths and the
// record count, one descriptor per column (the first the two-letter code),
// a terminator, then the records, each after a flag byte. The header must
// fit its file: a header that claims more than the file holds, or columns
// wider than the record, is refused before anything is read.
bool TransmitEntry::ReadTableHeader() {
    run.tableHeaderRead = false;
    run.tableRecordsTaken = 0;
    const int32_t n = run.batchFile;
    const int64_t length = FileLength(n);
    if (n == 0 || length < kTableHeaderSize || !SeekFileNo(n, 0)) return false;
    const std::string header = ReadBytesFromFile(kTableHeaderSize, n);
    const int32_t records = LittleEndian(header, 4, 4);
    const int32_t headerLength = LittleEndian(header, 8, 2);
    const int32_t recordLength = LittleEndian(header, 10, 2);
    const int32_t counted = (headerLength - 55) / 32;
    if (records < 0 || headerLength < 55 || counted < 1 || recordLength < 1 + kTableCodeWidth ||
        headerLength > length) {
        WriteLog("Table header does not fit:" + run.batchName);
        return false;
    }
    const int32_t columns = std::min(counted, kTableColumnsKept);
    if (kTableHeaderSize + static_cast<int64_t>(columns + 1) * kTableDescriptorSize > headerLength)
        return false;
    int32_t used = 1;
    for (int32_t d = 0; d <= columns; ++d) {
        const std::string descriptor = ReadBytesFromFile(kTableDescriptorSize, n);
        const int32_t width = static_cast<unsigned char>(descriptor[kTableWidthByte]);
        if (d == 0) {
            if (width != kTableCodeWidth) return false;
        } else {
            run.widths[static_cast<size_t>(d)] = width;
        }
        used += width;
    }
    if (used > recordLength ||
        static_cast<int64_t>(headerLength) + static_cast<int64_t>(records) * recordLength > length) {
        WriteLog("Table header does not fit:" + run.batchName);
        return false;
    }
    run.tableColumns = columns;
    run.tableRecordLength = recordLength;
    run.tableRecordCount = records;
    run.tableDataStart = headerLength;
    run.tableHeaderRead = true;
    return true;
}

bool TransmitEntry::ReadTableRecord(bool& transmitted) {
    if (!run.tableHeaderRead) return false;
    // Deleted records ("*" in the flag byte) are no transactions; the count
    // of the header ends the records, whatever follows them in the file.
    while (run.tableRecordsTaken < run.tableRecordCount) {
        const int64_t at = run.tableDataStart + static_cast<int64_t>(run.tableRecordsTaken) *
                                                    run.tableRecordLength;
        ++run.tableRecordsTaken;
        if (!SeekFileNo(run.batchFile, at)) return false;
        const std::string record = ReadBytesFromFile(run.tableRecordLength, run.batchFile);
        if (record.empty() || record[0] == '*') continue;
        run.recordStart = at + 1;
        run.recordEnd = at + run.tableRecordLength;
        ClearFieldSlots();
        transmitted = record[1] == 'X';
        std::string code = record.substr(1, kTableCodeWidth);
        if (transmitted) code[0] = ' ';
        ProcStore(TrimRightText(TrimLeftText(code)), RequestText);
        size_t from = 1 + kTableCodeWidth;
        for (int32_t k = 1; k <= run.tableColumns; ++k) {
            const size_t width = static_cast<size_t>(run.widths[static_cast<size_t>(k)]);
            const std::string value = from < record.size() ? record.substr(from, width) : std::string();
            PutField(TrimRightText(value), k - 1);
            from += width;
        }
        return true;
    }
    return false;
}

void TransmitEntry::MarkTransmitted() {
    if (run.batchFile == 0 || run.recordStart < 0) return;
    const int64_t here = FilePosition(run.batchFile);
    // The mark reaches the file before the next record is sent, so that an
    // interrupted run never sends an answered record again.
    if (!SeekFileNo(run.batchFile, run.recordStart)) return;
    PrintToFile(run.batchFile, "X", 1);
    FlushFileNo(run.batchFile);
    // Reading goes on where it stopped: a results scan may have read on
    // past the record the loop took.
    SeekFileNo(run.batchFile, run.tableFile ? run.recordEnd : here);
}

// ---- Records whose message the journal holds ------------------------------------------

// The journal's open records that name a record of a batch the run reads,
// read once a run (the journal is bounded; the batch is not walked for it):
// a record whose message stands in the journal is never sent again by the
// run. Its message is decided by the journal's recovery (stored, or shown
// to the clerk, and then marked sent; or reversed, and sent by a later run)
// or by the clerk.
void TransmitEntry::ReadJournalsRecords() {
    if (run.clerkRecordsRead) return;
    run.clerkRecordsRead = true;
    for (const journal::Entry& e : journal::OpenRecords()) {
        if (e.sourceFile.empty() || e.sourceAt < 0) continue;
        run.clerkRecords[{UpperText(e.sourceFile), e.sourceAt}] =
            (e.state == journal::State::Unknown ? "U" : "O") + e.id;
    }
}

// Whether the record in hand is one whose message the journal holds: it is
// passed by, and the log and the run's answer say which and why (of a
// record marked sent, only one left to the clerk is told).
bool TransmitEntry::LeftToJournal(bool marked) {
    if (run.tableFile || run.gBatch || run.recordStart < 0) return false;
    ReadJournalsRecords();
    const auto at =
        run.clerkRecords.find({UpperText(NameInWorkingDirectory(run.batchName)), run.recordStart});
    if (at == run.clerkRecords.end()) return false;
    const bool unknown = at->second[0] == 'U';
    if (marked && !unknown) return false;
    const std::string id = at->second.substr(1);
    const std::string why = unknown ? "left to the clerk, its approval of unknown outcome"
                                    : "its message stands in the journal, not decided yet";
    WriteLog("Transmit record" + NumToText(run.recordsRead) + " not sent, " + why + ": " + id);
    run.leftToClerk.push_back(id + (unknown ? " UNKNOWN OUTCOME" : " NOT DECIDED"));
    return true;
}

// ---- The record loop ----------------------------------------------------------------

TxStep TransmitEntry::NextRecord() {
    if (ProcFetchNum(SettleGoOn) == 0 || run.counter > run.recordLimit) {
        if (ProcFetchNum(SettleGoOn) == 0) run.endOfRun = -1;
        return TxStep::SessionCheck;
    }
    if (run.results != 0) return TxStep::RecordRead;
    if (BatchAtEnd()) {
        run.endOfRun = -1;
        return TxStep::SessionCheck;
    }
    return TxStep::RecordRead;
}

TxStep TransmitEntry::RecordRead() {
    run.code.clear();
    ProcStore(std::string(), RequestText);
    run.status.clear();
    ProcStore(std::string(), TxnStatus);
    run.routed = 0;
    ProcStore(std::string(), AnswerKindFlag);
    if (run.results != 0 && BatchAtEnd()) return TxStep::HostScan;
    ++run.recordsRead;
    NoteProgramProgress();
    journal::StoredRecordSent();
    bool transmitted = false;
    if (!ReadBatchRecord(transmitted)) {
        if (BatchAtEnd()) run.endOfRun = -1;
        return TxStep::SessionCheck;
    }
    if (LeftToJournal(transmitted) || transmitted) return TxStep::SessionCheck;
    int32_t show = -3;
    Showf(show);
    if (run.resumedAfter > 0) {
        // The first record after an interruption may have reached the host
        // already; the log names it.
        WriteLog("Transmit resumed with record" + NumToText(run.recordsRead + run.resumedAfter) +
                 ": " + KeptRecordText());
        run.resumedAfter = 0;
    }
    if (run.retransmitMarker == "R") {
        std::string tag = ProcFetchNum(ProcessorCode) == kProcessorW ? "CVv" : "CVV";
        const int32_t field = FindTagValue(tag);
        if (field >= 0 && GetField(field) == "****") PutField(std::string(), field);
    }
    run.code = ProcFetch(RequestText);
    if (run.code.empty()) return TxStep::SessionCheck;
    const int32_t close = run.hostClose;
    const bool atEnd = BatchAtEnd();
    if (close == -1) {
        ProcStoreNum(-1, LastRequestFlag);
    } else if (close == 1 || ProcFetchNum(LastRequestFlag) == -1 ||
               (ProcFetchNum(ReceiptToAnswerFile) == 0 && run.source == 0) || run.operatorBatch != 0) {
        ProcStoreNum(atEnd ? -1 : 0, LastRequestFlag);
    }
    if (close == 1) {
        const bool waiting = !DirText(run.requestDir + "*.REQ").empty();
        if (ProcFetchNum(ProcessorCode) == kProcessorC) {
            if (waiting) ProcStoreNum(0, LastRequestFlag);
        } else {
            ProcStoreNum(waiting ? 0 : 1, LastRequestFlag);
        }
    }
    return TxStep::RecordDispatch;
}

TxStep TransmitEntry::RecordDispatch() {
    if (LeftText(run.code, 1) == "P") {
        int32_t flag = 0;
        if (run.pinPad != 1 && run.operatorBatch == 0 && run.savedOffline == -1 && run.counter == 0) {
            AppendBatchRecord(ProcFetch(InboundBatchFile), flag);
        } else {
            flag = -1;
            AppendBatchRecord(ProcFetch(BatchFileName), flag);
        }
        state = ProcFetchNum(AuthorizeOKStore);
        return TxStep::AfterRecord;
    }
    if (run.results != 0) return TxStep::RecordCode;
    std::string designation = "X";
    ReadSetup(designation);
    if (designation == "\"") {
        message = MsgTxInvalidRequest;
        return TxStep::RecordAnswer;
    }
    return TxStep::RecordCode;
}

TxStep TransmitEntry::RecordCode() {
    const std::string& code = run.code;
    if (MidText(code, 2, 1) == "~") {
        const int32_t at = FindText("CDG", LeftText(code, 1));
        ProcStoreNum(3 + at, MerchantIndex);
        return Push("CSTP");
    }
    if (FindText(ProcFetch(TxCodeTable), code) == 0) {
        message = MsgTxInvalidRequest;
        return TxStep::RecordAnswer;
    }
    SetDateTimeSlots();
    run.status = "X";
    if (run.results != 0) return TxStep::HostScan;
    RouteBatchRecord(run.recordsRead, run.routed);
    if (code == "BB") {
        run.savedOffline = GetField(0) == ProcFetch(YesLetter) ? -1 : 0;
        return TxStep::AnswerOk;
    }
    if (code == "TR") return Push("XYTZ");
    if (code == "Bt" || code == "BT" || code == "IT") {
        if (run.operatorBatch != 0) {
            message = MsgTxInvalidRequest;
            return TxStep::RecordAnswer;
        }
        // A batch named inside the file runs in its turn.
        run.operatorBatch = 1;
        run.startCode = code;
        BatchIoNames();
        std::string tag = kRunTag;
        int32_t mode = 0;
        SaveRequestContext(tag, mode);
        return TxStep::BatchChoice;
    }
    if (code == "BA" || code == "Ba" || code == "Bb" || code == "Bc" || code == "GS") {
        CloseBatch();
        return TxStep::RunSelection;
    }
    const std::string first = LeftText(code, 1);
    if ((run.pinPad == 1 || run.finish != 0 || run.reportRun != 0 || run.source != 0 ||
         ProcFetchNum(BatchFileOverride) != 0) &&
        (Listed("SP BO BR BD Bd", code) || FindText("BCDGKSTU", first) == 0)) {
        int32_t result = 0;
        std::string none;
        BatchOperation(none, result);
        return TxStep::AnswerOk;
    }
    if (!run.gBatch) {
        ProcStore(std::string(), AnswerText);
        ProcStore(std::string(), ResponseText);
    }
    if ((code == "SX" || UpperText(code) == "ST" || code == "SF") && run.pass != kPassBoth) {
        if (run.counter > 0) {
            message = MsgTxError;
            return TxStep::RecordAnswer;
        }
        ProcStoreNum(-1, ConsoleSuppressed);
        return Push("S TS");
    }
    int32_t result = 0;
    stepText.clear();
    message = 0;
    // The message that goes for the record names it in the journal: the
    // recovery that decides that message marks the record sent.
    if (const std::string name = NameInWorkingDirectory(run.batchName);
        !name.empty() && !run.tableFile && !run.gBatch && run.recordStart >= 0)
        journal::MessageOfStoredRecord(name, FileIdOf(BatchDataPath(name)), run.recordStart,
                                       run.recordLength, code);
    DecideTransmitRecord(run, result, stepText, message);
    if (result != DecisionPushStep) journal::StoredRecordSent();
    switch (result) {
        case DecisionPushStep: return Push(stepText);
        case DecisionAnswer: return TxStep::RecordAnswer;
        case DecisionSkip: return TxStep::SessionCheck;
        default:
            state = ProcFetchNum(AuthorizeOKStore);
            return TxStep::AfterRecord;
    }
}

TxStep TransmitEntry::HostScan() {
    ProcStoreNum(state, AuthorizeOKStore);
    ProcStore(run.workFile, FileRouteWork);
    ProcStore(run.inbound, FileRouteInbound);
    ProcStoreNum(run.batchFile, FileRouteBatchNo);
    DispatchProcessor(ModuleOp::BatchTransmitPass);
    if (ProcFetchNum(SettleRecordNo) != 0) run.received = false;
    state = ProcFetchNum(AuthorizeOKStore);
    if (ProcFetch(ResultText).empty()) {
        // A module without a reply-file step leaves its result empty: it
        // can match nothing. Its "0" would ask it again and again once the
        // batch is at its end; the record in hand waits for a run that can
        // answer it, unanswered and unmarked, and the end of the batch ends
        // the walk.
        if (ProcFetch(RequestText).empty()) {
            run.endOfRun = -1;
        } else {
            AppendKeptRecord(run.workFile);
        }
        return TxStep::SessionCheck;
    }
    const int32_t scan = ProcFetchNum(ResultText);
    if (scan == 0) return TxStep::AfterRecord;
    if (scan == 1)
        ShowStatusMessage(MsgTxScanFinished, 0, 0, 0);
    else if (!run.requestFileRun && run.results == 0 && run.fileMode == 0)
        ShowStatusMessage(MsgTxFinished, 0, 0, 0);
    run.endOfRun = -1;
    return TxStep::SessionCheck;
}

TxStep TransmitEntry::RecordAnswer() {
    const bool approved = message == MsgTxOk || message == MsgTxFound;
    state = approved ? -1 : 0;
    run.status = approved ? "A" : "N";
    ProcStore(run.status, TxnStatus);
    ProcStoreNum(state, AuthorizeOKStore);
    ProcStore(MessageText(message), ResponseText);
    ProcStore(std::string(), AnswerText);
    ProcStore(std::string(), AnswerFlag);
    SetDateTimeSlots();
    if (run.counter != 0) return Push("ABTA");
    return TxStep::AfterRecord;
}

TxStep TransmitEntry::AnswerOk() {
    state = 1;
    ProcStoreNum(-1, AuthorizeOKStore);
    ProcStore("OK", AnswerText);
    ProcStore("OK", ResponseText);
    Answer(state, run.operatorBatch);
    return TxStep::SessionCheck;
}

TxStep TransmitEntry::AfterRecord() {
    if (ProcFetchNum(SettleGoOn) != 0) {
        if (ProcFetchNum(ConsoleMode) != 0) {
            std::string text = ProcFetch(AnswerText);
            int32_t ok = state;
            std::string extra;
            BankMessage(text, ok, extra);
            std::string line = MessageText(MsgTxStatus) + ":" +
                               (state != 0 ? MessageText(MsgTxApproved) + ":" : std::string()) + text;
            line = LeftText(line, kStatusLineWidth);
            ScreenFrameLine(1, line, 0, 0);
        }
        // A run that a caller started through the library keeps its work
        // file like a console run, so that it resumes after an interruption.
        if (ProcFetchNum(TransmitWorkFlag) != 0 ||
            (run.pinPad != 1 && run.results == 0 && run.reportRun == 0 && run.finish == 0 &&
             (run.source == 0 || run.source == kCallerSource || run.upload || run.bc)))
            AppendKeptRecord(run.workFile);
        if (!run.gBatch) {
            if (run.code != "UR") Answer(state, run.operatorBatch);
            MarkTransmitted();
            journal::StoredRecordSent();
            if (LeftText(ProcFetch(TxnStatus), 1) == "N") {
                const std::string reject = RejectFileName();
                AppendKeptRecord(reject);
                run.rejectName = ProcFetch(RequestDataDir) + ProcFetch(BatchBase) + "X.bxx";
            }
            if (LeftText(run.code, 1) != "P" && ProcFetchNum(PaymentType) != Payment::Check &&
                run.receipt && ProcFetchNum(TxnType) > TxnKind::None &&
                (state != 0 ||
                 (ProcFetchNum(ReceiptLayout) > 2 && LeftText(ProcFetch(TxnStatus), 1) != "X"))) {
                ProcStore("P", ReceiptKind);
                PrintReceipt();
            }
        }
        if (run.recurring) {
            int32_t op = 2, flag = state;
            RecurringScheduleFile(op, flag);
        }
    }
    if (run.unattended && run.results == 0) return TxStep::ExchangeClose;
    if (run.gBatch && (state == 0 || ProcFetchNum(SettleGoOn) == 0)) {
        ConsoleStatusAlert(MessageText(MsgTxError) + " " + ProcFetch(AnswerText));
        return TxStep::CloseB;
    }
    return TxStep::SessionCheck;
}

TxStep TransmitEntry::SessionCheck() {
    if (run.counter == 0 || run.finish != 0 || run.reportRun != 0) return TxStep::BlockEnd;
    ProcStore(std::string(), HostRecord);
    std::string tag;
    int32_t mode = 3;
    SaveRequestContext(tag, mode);
    if (mode == -2) {
        run.counter = 0;
        letter.clear();
    } else if (mode == -1) {
        letter = "T";
    } else if (!tag.empty() && !ProcFetch(ResponseText).empty()) {
        letter = "A";
        --run.counter;
    } else {
        letter = (run.counter > run.recordLimit || run.endOfRun != 0) ? "R" : "";
    }
    return TxStep::StepPush;
}

TxStep TransmitEntry::StepPush() {
    if (letter.empty()) return TxStep::BlockEnd;
    return Push("A" + letter + "TA");
}

TxStep TransmitEntry::BlockEnd() {
    if (run.endOfRun == 0) return TxStep::NextRecord;
    CloseBatch();
    std::string line;
    int32_t f = 0;
    ReadFileLine(std::string(), f, line);
    if (run.pass == kPassBoth) return TxStep::SecondPass;
    if (run.hostFileExchange != 0 && run.results == 0) return Push("L2TY");
    return TxStep::FileModeEnd;
}

TxStep TransmitEntry::SecondPass() {
    run.pass = 0;
    BatchIoNames();
    RestoreRunRequest(2);
    std::string name = run.inbound;
    SameAsInbound(name);
    OpenBatch(name);
    return TxStep::BatchOpen;
}

// ---- Results of the other programs -------------------------------------------------

TxStep TransmitEntry::FileModeEnd() {
    if (run.fileMode == 0 && !run.upload && !run.bc) return TxStep::ExchangeClose;
    std::string line;
    int32_t f = 0;
    ReadFileLine(std::string(), f, line);
    ProcStoreNum(run.savedOffline, OfflineMode);
    if (run.sentCount == 0 || run.bc || (run.operatorBatch != 0 && run.fileMode == 0)) {
        ProcStore("OK", ResponseText);
        ProcStoreNum(-1, AuthorizeOKStore);
        return TxStep::UploadResult;
    }
    if (run.upload) {
        std::string fs(1, '\x1c');
        ReadSetup(fs);
    }
    return Push("XSTY");
}

TxStep TransmitEntry::UploadResult() {
    if (ProcFetchNum(SettleGoOn) == 0) run.noRetry = true;
    state = ProcFetchNum(AuthorizeOKStore);
    const std::string answer = ProcFetch(ResponseText);
    if (run.upload) {
        ProcStore("Ba", RequestText);
        ClearFieldSlots();
        SetDateTimeSlots();
        const std::string answerFile = ProcFetch(RunAnswerFile);
        ProcStore(answerFile.empty() ? ProcFetch(RequestCompanion) : answerFile, AnswerFileName);
        Answer(state, 0);
    }
    std::string shown = answer;
    if (answer == "OK")
        shown = MessageText(MsgTxUploadComplete);
    else if (run.hostFileExchange != 0)
        ProcStoreNum(0, SettleGoOn);
    if (state == 0) {
        ConsoleStatusAlert(shown);
        return TxStep::ExchangeClose;
    }
    ExtractEntry3Records();
    RestoreSlot224();
    if (!(ProcFetchNum(SettleGoOn) != 0 && ProcFetchNum(TransmitImmediate) != 0)) {
        ConsoleStatusAlert(shown);
        return TxStep::ExchangeClose;
    }
    if (!run.backup.empty()) {
        int32_t result = 0;
        RenameFile(ResolvedData(ProcFetch(InboundBatchFile)), ResolvedData(run.backup), result);
    }
    run.code = "Bb";
    ProcStore(run.code, RequestText);
    return TxStep::RunSelection;
}

TxStep TransmitEntry::ReceiveResult() {
    const std::string answer = ProcFetch(ResponseText);
    const bool ok = LeftText(answer, 2) == "OK";
    state = ok ? 1 : 2;
    SetDateTimeSlots();
    ProcStore(ProcFetch(RunAnswerFile), AnswerFileName);
    Answer(ok ? -1 : 0, 0);
    if (state == 2 || answer == MessageText(MsgTxPending)) {
        ProcStoreNum(0, SettleGoOn);
        ProcStoreNum(0, AuthorizeOKStore);
        state = 0;
        ConsoleStatusAlert(answer);
        return TxStep::RunEnd;
    }
    if (run.code == "BA") run.operatorBatch = -1;
    ProcStoreNum(run.operatorBatch == -1 ? -1 : 0, AuthorizeOKStore);
    run.code = run.hostFileExchange != 0 ? "C4" : (run.results == 1 ? "C1" : "C6");
    ProcStore(run.code, RequestText);
    ClearFieldSlots();
    ProcStore(run.outbound, AnswerFileName);
    run.inbound = ProcFetch(DataPath) + "RCV";
    ProcStore(ProcFetch(MerchantProcessor + 3), ProcessorCode);
    RestoreSlot224();
    run.received = true;
    return TxStep::FileChoice;
}

TxStep TransmitEntry::TransferResult() {
    const std::string answer = ProcFetch(ResponseText);
    state = answer == "OK" ? 1 : 2;
    ProcStoreNum(state == 1 ? -1 : 0, AuthorizeOKStore);
    ConsoleStatusAlert(answer);
    SetDateTimeSlots();
    Answer(state, 0);
    return TxStep::ExchangeClose;
}

TxStep TransmitEntry::SettlementResult() {
    state = ProcFetchNum(AuthorizeOKStore);
    Answer(state, run.operatorBatch);
    const std::string answer = ProcFetch(ResponseText);
    const std::string nothing = MessageText(MsgTxNothingSettled);
    const std::string noAnswer = MessageText(MsgTxNoAnswer);
    if (LeftText(answer, TextLength(nothing)) == nothing) state = -1;
    if (LeftText(answer, TextLength(noAnswer)) == noAnswer) ProcStoreNum(0, SettleGoOn);
    return state != 0 ? TxStep::SessionCheck : TxStep::CloseC;
}

TxStep TransmitEntry::HostResult() {
    if (ProcFetchNum(SettleGoOn) == 0) run.noRetry = true;
    const std::string answer = ProcFetch(ResponseText);
    if ((ProcFetchNum(CaptureJoinFlag) != 0 || run.counter != 0) && answer.empty()) {
        if (ProcFetchNum(SettleGoOn) == 0) run.endOfRun = -1;
        return TxStep::SessionCheck;
    }
    int32_t c = 0;
    ClassifyEscTimeout(c);
    state = ProcFetchNum(AuthorizeOKStore);
    // A record the host refused goes to the reject file with the others.
    if (state == 0) {
        const std::string status = ProcFetch(TxnStatus);
        ProcStore("N" + MidTextFrom(status, 2), TxnStatus);
    }
    if (ProcFetchNum(SettleGoOn) != 0 && c == 0) return TxStep::AfterRecord;
    if (ProcFetchNum(BatchFileOverride) == 0 && run.source == 0 && run.counter == 0 &&
        run.reportRun == 0 && run.finish == 0 && run.pinPad != 1) {
        ProcStoreNum(run.savedOffline, OfflineMode);
        ShowStatus(answer.empty() ? MessageText(MsgTxWorkFileMismatch) : answer, -1, 1, 0);
        return TxStep::CloseB;
    }
    ProcStoreNum(-1, SettleGoOn);
    return TxStep::AfterRecord;
}

// ---- The end of a run ----------------------------------------------------------------

TxStep TransmitEntry::ExchangeClose() {
    CloseBatch();
    if (run.recurring) {
        int32_t op = 3, flag = 0;
        RecurringScheduleFile(op, flag);
    }
    if (run.results != 0) {
        int32_t result = 0;
        RenameFile(ResolvedData(run.inbound), ProcFetch(DataPath) + "RCO", result);
        RenameFile(ResolvedData(run.workFile), ProcFetch(DataPath) + MessageText(MsgTxHostExchangeFile),
                   result);
        if (run.received) {
            if (run.operatorBatch == 0) run.operatorBatch = 1;
            return TxStep::RunWrapUp;
        }
        if (BatchHasRecords(ProcFetch(DataPath) + MessageText(MsgTxHostExchangeFile))) {
            ProcStore("BA", RequestText);
            ProcStoreNum(0, SettleRecordNo);
            run.code = "BA";
        }
        return TxStep::RunSelection;
    }
    return TxStep::RunWrapUp;
}

TxStep TransmitEntry::RunWrapUp() {
    if (run.pass == kPassBoth) {
        run.pass = 0;
        BatchIoNames();
        RestoreRunRequest(2);
        OpenBatch(run.inbound);
        return TxStep::BatchOpen;
    }
    if (run.counter == 0 && run.pinPad != 1 &&
        (run.reportRun == 0 || run.bc || run.fileMode != 0 || run.upload || run.results != 0) &&
        run.startCode != "SA" && run.startCode != "IA")
        return Push("CETT");
    return TxStep::RunEnd;
}

TxStep TransmitEntry::RunEnd() {
    if (run.operatorBatch == 1 || (run.operatorBatch != 0 && run.source != 0 && run.source != 4) ||
        (run.gBatch && run.requestFileRun)) {
        RestoreRunRequest(1);
        const bool ended = !run.noRetry;
        state = ended ? -1 : 0;
        std::string text = MessageText(ended ? MsgTxComplete : MsgTxTransferEnded);
        // The records passed by because the journal holds their message.
        if (!run.leftToClerk.empty()) {
            text += " - NOT SENT:";
            for (const std::string& left : run.leftToClerk) text += " " + left;
        }
        const std::string rejects = ProcFetch(RequestDataDir) + kRunRejects;
        const std::string rejects2 = ProcFetch(RequestDataDir) + kRunRejects2;
        if (TestFileExists(rejects2) != 0) {
            CopyTextFile(rejects2, rejects);
            RemoveFile(rejects2);
        }
        ProcStore(text, AnswerText);
        ProcStore(text, ResponseText);
        // The run's own verdict and text, not a host's reply: a module that
        // reads an eight-character reply as a coded one would cut "COMPLETE"
        // down to its approval-code places.
        ProcStore(ended ? "Y" : "N", AnswerFlag);
        if (run.operatorBatch != 1) {
            const std::string answerFile = ProcFetch(RunAnswerFile);
            ProcStore(answerFile.empty() ? ProcFetch(RequestCompanion) : answerFile, AnswerFileName);
        }
        Answer(state, 0);
    }
    if (run.pinPad != 1 && ProcFetchNum(SettleGoOn) == 0 && run.reportRun == 0 && run.finish == 0 &&
        run.source == 0)
        return TxStep::CloseA;
    ProcStoreNum(run.savedOffline, OfflineMode);
    if (run.reportRun != 0 || run.finish != 0) {
        int32_t pending = -1;
        RetireRequestFiles(pending);
        if (ProcFetchNum(TransmitWorkFlag) != 0) {
            ProcStoreNum(0, TransmitWorkFlag);
            RemoveFile(ResolvedData(run.workFile));
            RemoveFile(ResolvedData(NumToText(MsgTxRequestExtension)));
        }
    } else if (run.pinPad != 1) {
        CloseBatch();
        RemoveFile(ResolvedData(run.workFile));
    }
    if (run.recurring) {
        int32_t op = 3, flag = 1;
        RecurringScheduleFile(op, flag);
    }
    if (run.gBatch) DailyFileRollover(-1, ProcFetch(BatchFileName));
    if (run.pinPad != 1 && ProcFetchNum(BatchFileOverride) == 0 && !run.bc && !run.upload &&
        run.results == 0 && (run.operatorBatch == 1 || (run.reportRun == 0 && run.finish == 0))) {
        if (!run.recurring && !run.gBatch) {
            const std::string inbound = ProcFetch(InboundBatchFile);
            if ((run.startCode.empty() || (run.startCode != "SA" && run.startCode != "TR")) &&
                !run.backup.empty()) {
                // What stays after the run keeps no verification values and
                // no full tracks.
                if (!RewriteBatchKept(inbound)) WriteLog("Backup kept as sent:" + inbound);
                int32_t result = 0;
                RenameFile(ResolvedData(inbound), ResolvedData(run.backup), result);
            }
            if (run.dateCut) {
                int32_t result = 0;
                RenameFile(ResolvedData(ChangeExtension(inbound)), ResolvedData(inbound), result);
            }
        }
        std::string fs(1, '\x1c');
        ReadSetup(fs);
        SetBatchFileNames();
        std::string none;
        ScreenFrameLine(0, none, 0, 0);
        RestoreSlot224();
        if (run.fileMode == 0 && run.operatorBatch != 1) {
            ShowStatusMessage(MsgTxFinished, 0, 0, 0);
            ProcStore(std::string(), AnswerFileName);
        }
    }
    if (run.operatorBatch == 1) {
        run.operatorBatch = 0;
        return TxStep::CloseA;
    }
    return TxStep::Tail;
}

TxStep TransmitEntry::Close(char part) {
    journal::StoredRecordSent();
    if (part == 'a') {
        if (run.operatorBatch == 1) run.operatorBatch = 0;
        part = 'b';
    }
    if (part == 'b') {
        if (run.requestFileRun) {
            ProcStore("ABORT", ResponseText);
            Answer(state, 0);
        }
        part = 'c';
    }
    CloseBatch();
    int32_t pending = -1;
    RetireRequestFiles(pending);
    ProcStoreNum(ProcFetchNum(OfflineStart) > 0 ? -1 : run.savedOffline, OfflineMode);
    if (run.gBatch) RestoreSlot224();
    return TxStep::Tail;
}

TxStep TransmitEntry::Tail() {
    std::string step;
    if ((run.startCode == "SA" || run.startCode == "IA") && ProcFetchNum(SettleGoOn) != 0) {
        step = "S ";
    } else if ((run.source != 4 && run.source != 0) || ProcFetchNum(BatchFileOverride) != 0) {
        // A run that the record loop started gives control back to the
        // loop: the device still waits for the answer to its record, and
        // the conversation goes on until the device ends it.
        if (!(ProcFetchNum(PinPadSetting) == 1 && LeftText(run.pending, 1) == "I")) step = "U ";
    } else if (run.pinPad != 1 && run.reportRun == 0) {
        ProcStoreNum(std::abs(ProcFetchNum(ShownFieldLimit)), ShownFieldLimit);
        if (ProcFetchNum(ShownFieldLimit) < 1) RestoreSlot224();
        if (run.pending != "m ") {
            if (run.code == "BA" && ProcFetchNum(AuthorizeOKStore) != 0) {
                run.code = "BO";
                ProcStore(run.code, RequestText);
                int32_t show = -3;
                Showf(show);
                run.fieldCount = ProcFetchNum(FieldCount);
                step = "1B";
            } else {
                step = "1T";
            }
        }
    }
    return Push(step);
}

// ---- Kept files ---------------------------------------------------------------------

namespace {

// Whether two record lines say the same: the same values, the empty ones at
// their end aside.
bool SameValues(const std::string& a, const std::string& b) {
    BatchValues va, vb;
    if (!ParseBatchLine(a, va) || !ParseBatchLine(b, vb)) return false;
    while (!va.empty() && va.back().empty()) va.pop_back();
    while (!vb.empty() && vb.back().empty()) vb.pop_back();
    return va == vb;
}

bool KeptLines(const std::string& text, std::string& out);

}  // namespace

bool RewriteBatchKept(const std::string& name) {
    const std::string path = NativeFileName(BatchDataPath(name));
    // The request in the slots is the run's; it comes back as it was.
    const std::string code = ProcFetch(RequestText);
    std::vector<std::string> fields;
    for (int32_t i = 0; i < kRequestFieldCount; ++i) fields.push_back(GetField(i));
    // The batch as it is now, changed through the batch-file door.
    const batchfile::Result r = batchfile::Rewrite(
        path, [&](const std::optional<std::string>& content, std::string& out, std::string& why) {
            if (!content) {
                why = "no file";
                return batchfile::Verdict::Refuse;
            }
            return KeptLines(*content, out) ? batchfile::Verdict::Write : batchfile::Verdict::Keep;
        });
    ProcStore(code, RequestText);
    for (int32_t i = 0; i < kRequestFieldCount; ++i) PutField(fields[static_cast<size_t>(i)], i);
    int32_t show = -3;
    Showf(show);
    if (!r.ok()) WriteLog("Batch not rewritten:" + path + " " + r.why);
    return r.ok();
}

namespace {

// The lines of a batch in their kept form; false when none changed.
bool KeptLines(const std::string& text, std::string& out) {
    const std::string* content = &text;
    // Only a record whose kept form hides something (a verification value,
    // a full track) is written anew; every other line stays as it stands,
    // its line end with it, so that a batch the run did not send comes back
    // to the next run byte for byte.
    out.clear();
    bool changed = false;
    for (size_t at = 0; at < content->size();) {
        const size_t eol = content->find('\n', at);
        const size_t end = eol == std::string::npos ? content->size() : eol + 1;
        const std::string whole = content->substr(at, end - at);
        at = end;
        std::string line = whole;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const bool marked = LeftText(line, 1) == "X";
        if (marked) line[0] = '"';
        if (TrimRightText(line).empty() || !SplitBatchLine(line, kSplitStore)) {
            out += whole;
            continue;
        }
        int32_t show = -3;
        Showf(show);
        const std::string kept = KeptRecordText();
        if (SameValues(kept, line)) {
            out += whole;
            continue;
        }
        out += (marked && !kept.empty() ? "X" + kept.substr(1) : kept) + "\r\n";
        changed = true;
    }
    return changed;
}

}  // namespace

}  // namespace nvx
