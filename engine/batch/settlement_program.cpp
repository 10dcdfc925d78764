// Program "S": settles the open batch of every batch letter with its
// processor's host. The program never waits for a host: when a block has to
// go out it puts the host program ("A" or "C") in front of the next-program
// chain with its own letter and an option behind it, returns, and goes on
// from that option when the loop brings it back. Everything a run needs
// between those calls is in its run state below.
//
// Per letter: the letter's lock is taken (flock on its ".SLK" file, once the
// transactions in flight on the letter have ended), the batch operation
// totals the batch and splits it into the work files, the records to send
// are packed into blocks by the processor module, each block's answer is
// judged, and the close-out records the result and moves the files
// (settlement_closeout.cpp).
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

#include "batch/batch.h"
#include "batch/batch_helpers.h"
#include "batch/report_routines.h"
#include "batch/settlement.h"
#include "batch/settlement_internal.h"
#include "batchfile/batch_door.h"
#include "comms/comms.h"
#include "core/amounts.h"
#include "core/data_paths.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/main_program.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/program_entries.h"
#include "core/request_fields.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "platform/regular_file_stream.h"
#include "setup/setup.h"
#include "txn/card_parse.h"
#include "txn/counter_file.h"
#include "txn/showf.h"
#include "txn/summary_slots.h"

namespace nvx {

namespace {

constexpr int32_t MsgDeclineWord = 5;
constexpr int32_t MsgStoppedNoAnswer = 113;
constexpr int32_t MsgWorkFileError = 146;
constexpr int32_t MsgNoExchangeNeeded = 180;
constexpr int32_t MsgNoHostAnswer = 181;
constexpr int32_t MsgBatchLocked = 187;
constexpr int32_t MsgRecordNumberFirst = 353;
constexpr int32_t MsgCaptureProcessors = 354;
constexpr int32_t MsgSettleReport = 536;
constexpr int32_t MsgSxResults = 537;
constexpr int32_t MsgSxArchive = 516;
constexpr int32_t MsgSettlementWord = 61;
constexpr int32_t MsgDeclinedWord = 34;
constexpr int32_t MsgSomethingSettled = 682;

constexpr char kFieldSeparator = '\x1c';
constexpr char kQueueSeparator = '\xff';
constexpr int32_t kBlockSize = 200;
constexpr char kEsc = 27;

// The steps of a run, each named for what it does. HandBack returns to the
// loop with the run still open (a host program goes first), and the loop
// brings the program back in at the step its option names; Leave ends the
// run.
enum class Step {
    ScheduleWalk,
    FirstLetter,
    PrepareLetter,
    StartExchange,
    RestartRecords,
    GoOnCheck,
    BlockCheck,
    NextRecord,
    AddRecord,
    RecordDone,
    SxRecord,
    AfterOfflineAuthorization,
    SendBlock,
    JudgeAnswer,
    NextQueuedBlock,
    FinishWithAnswer,
    FinalAnswer,
    CloseOut,
    AfterCloseOut,
    SettleAgainOrNext,
    NextLetter,
    EndOfRun,
    StopRun,
    LetterLocked,
    WorkFileFailed,
    RefuseSentBefore,
    RefuseTooWide,
    HandBack,
    Leave,
};

// Where the block being built stands.
enum BlockState : int32_t {
    AddingRecords = 1,
    SendNow = 0,
    AuthorizeOffline = -1,  // an "SX" record goes to the host program first
    FinishNow = 99,         // the current answer ends the letter
};

struct RunValues {
    Text code = "ST";
    bool sx = false;
    Text field0, field1;
    int32_t runResult = -1;
    bool firstLetter = true;
    bool statusShown = false;
    Text savedLogMode;
    int32_t tilde = 0;
    int32_t index = 0;
    int32_t walk = -1;
    int32_t scheduleMode = 4;
    Text setupName;
    Text letter;
    Text stem, stemPath, batchFile;
    int32_t pc = 0;
    int32_t capture = 0;
    int32_t batchCount = 0;
    int32_t force = 0;
    Text workPrefix;
    int32_t batchEnd = 0;
    Text settleState;
    Text hostRecord, putAside;
    int32_t blockState = AddingRecords;
    int32_t retry = -1;
    int32_t partsDone = 0;
    Text nextBatchNumber;
    Text batchNumber;  // the number of the batch being settled, for its record
    Text merchantValue;
    Text answer, hostAnswer;
    int32_t outcome = 0;
    Text chain;
    Text saved576, saved577;
    // How long the open batch was when the split read it.
    int64_t splitLength = -1;
    // The totals of the letter's split, kept for its close-out: the host
    // programs that run in between use the same slots for their own ends.
    Text net, adjusted, sales, total, returns;
    int32_t fullyTaken = -1;
    // The end-of-day totals of the records the split took, which the
    // close-out adds to the letter's totals file instead of reading the
    // settled batch again for them.
    CodeTotalsByRow dayTotals;
    bool dayTotalsKnown = false;
};

struct Run {
    RunValues v;
    LetterLock lock;
    // The settlement's mark, held with the letter: every transaction of the
    // letter is refused at once while it stands.
    LetterLock mark;
    // The letter's open batch's lock, held with the letter: the one wait for
    // it, before anything is split or sent; every later holder in the run
    // (the host exchange's probe, the close-out) shares it.
    std::optional<BatchFileLock> batch;
    // The results of an "SX" run without a capture mode: a file of the
    // run's own beside the results file's name, which the close-out moves
    // over the field 1 file.
    batchfile::FileBeside sxResults;
    bool cursorOpen = false;
};

Run& State() {
    static Run run;
    return run;
}

void ReleaseLetter() {
    Run& r = State();
    r.batch.reset();
    r.lock.Release();
    r.mark.Release();
}

// The results of an "SX" run that no close-out took are removed.
void DropSxResults() {
    Run& r = State();
    const std::string finished = r.sxResults.IsOpen() ? std::string() : r.sxResults.Name();
    r.sxResults.Drop();
    std::string why;
    if (!finished.empty() && !batchfile::RemoveRegular(finished, why))
        WriteLog("SX results not removed: " + why);
}

void ResetRun() {
    Run& r = State();
    r.v = RunValues{};
    ReleaseLetter();
    DropSxResults();
    r.cursorOpen = false;
}
NVX_REGISTER_RESET(ResetRun);

Text Msg(int32_t n) { return MessageText(n); }
int32_t Num(int slot) { return ProcFetchNum(slot); }
Text PcText(int32_t pc) { return Text(1, static_cast<char>(pc)); }
bool PcIn(const Text& list, int32_t pc) { return pc != 0 && FindText(list, PcText(pc)) > 0; }
const SettlementTraits& Traits(int32_t pc) { return SettlementTraitsOf(pc); }

void PutBack() {
    RunValues& v = State().v;
    SwapRequestFields(true, v.code, Num(MerchantIndex));
}

void CloseCursor() {
    Run& r = State();
    int32_t close = 99;
    NextBatchTransaction(close);
    r.cursorOpen = false;
}

bool OpenCursor() {
    int32_t open = 0;
    NextBatchTransaction(open);
    State().cursorOpen = open != -1;
    return open != -1;
}

// The "SX" results written so far flushed and closed, for the close-out to
// move; false (the refusal of the run's file set) when they could not be.
bool CloseSxOut() {
    Run& r = State();
    if (!r.sxResults.IsOpen()) return true;
    std::string why;
    if (r.sxResults.Finish(why)) return true;
    WriteLog("SX results not written: " + why);
    RefuseSettlementFile(why);
    return false;
}

// A split file of the letter being settled, or the results file of an "SX".
std::string WorkFile(int32_t message) {
    const RunValues& v = State().v;
    if (message == MsgSxResults) return settle::DataFile(v.workPrefix + Msg(message));
    return SplitFilePath(v.index, message);
}

// ---- The record of a settlement message (families without a repeat form) ---------

// The ISO 8583 family keeps the record of its settlement message itself and
// settles a batch it may have sent with the repeat form of the message,
// which its hosts answer without settling twice. The other families have no
// such form: their record is kept here, and a batch whose settlement went
// out without a judged answer is not sent afresh.
bool KeepsItsOwnRecord(int32_t pc) { return Traits(pc).KeepsOwnSettlementRecord; }

// The refusal of a batch that may be with the host already.
constexpr const char* kSentBeforeText = "SETTLEMENT SENT, NO ANSWER - ASK HOST";
constexpr const char* kTooWideText = "SETTLEMENT REFUSED - TOTALS TOO LARGE";
constexpr const char* kFileRefusedText = "SETTLEMENT REFUSED - ";

std::string& FiguresRefusal() {
    static std::string why;
    return why;
}
// What a module's settlement file could not be (written, flushed, closed,
// put in place), when it refused the run for it.
std::string& FileRefusal() {
    static std::string why;
    return why;
}
// A module held back the repeat of a settlement sent before.
bool& SentBeforeRefusal() {
    static bool held = false;
    return held;
}
void ResetFiguresRefusal() {
    FiguresRefusal().clear();
    FileRefusal().clear();
    SentBeforeRefusal() = false;
}
NVX_REGISTER_RESET(ResetFiguresRefusal);

// A refusal names the files by their names, not their paths.
std::string WithFileNames(const std::string& why) {
    std::string out;
    size_t at = 0;
    while (at < why.size()) {
        const size_t blank = why.find(' ', at);
        std::string word =
            why.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        const size_t slash = word.find_last_of('/');
        if (slash != std::string::npos && slash + 1 < word.size()) word = word.substr(slash + 1);
        out += word;
        if (blank == std::string::npos) break;
        out += ' ';
        at = blank + 1;
    }
    return out;
}

}  // namespace

int64_t SettlementSplitLength(const std::string& stemPath) {
    const RunValues& v = State().v;
    return !stemPath.empty() && stemPath == v.stemPath ? v.splitLength : -1;
}

namespace {

bool PendingOfThisBatch(const RunValues& v, PendingSettlement& was) {
    return ReadPendingSettlement(v.stemPath, was) == PendingRead::Found &&
           was.batch == v.batchNumber;
}

// Before the first block of the letter's settlement leaves: the record is on
// the disk, or the block does not go. A later block of the same run finds it.
bool RecordSettlementSent(const RunValues& v) {
    if (KeepsItsOwnRecord(v.pc)) return true;
    PendingSettlement was;
    if (PendingOfThisBatch(v, was) && was.state == PendingSettlement::Sent) return true;
    PendingSettlement now;
    now.batch = v.batchNumber;
    now.trace = ProcFetch(SequenceNumber);
    now.type = v.code + PcText(v.pc);
    now.totals = FormatAmountText2(v.total) + "|" + v.net;
    for (char& c : now.totals)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    now.splitLength = v.splitLength;
    if (!WritePendingSettlement(v.stemPath, now)) return false;
    SettlementMoment(1);
    return true;
}

// The host answered the letter's settlement: a refusal goes on record, so
// that the batch may be sent afresh; an approval is followed by the
// close-out, which removes the record.
void RecordSettlementDeclined(const RunValues& v) {
    if (KeepsItsOwnRecord(v.pc)) return;
    PendingSettlement was;
    if (!PendingOfThisBatch(v, was) || was.state == PendingSettlement::Declined) return;
    was.state = PendingSettlement::Declined;
    if (WritePendingSettlement(v.stemPath, was)) SettlementMoment(2);
}

// ---- Fresh start ----------------------------------------------------------------

Step FreshStart() {
    ReleaseLetter();
    DropSxResults();
    RunValues& v = State().v;
    const Text chain = v.chain;
    const int32_t partsDone = v.partsDone;
    v = RunValues{};
    v.chain = chain;
    v.partsDone = partsDone;
    ProcStore(Text(), HostRecord);
    v.code = ProcFetch(RequestText);
    v.sx = v.code == "SX";
    const Text upper = UpperText(v.code);
    if (upper != "SX" && upper != "SF" && upper != "ST") v.code = "ST";
    SwapRequestFields(false, v.code, Num(MerchantIndex));
    ProcStoreNum(v.sx ? -1 : 0, SettleSxFlag);
    v.field0 = GetField(0);
    v.field1 = GetField(1);
    if (v.sx) {
        // The files of an "SX" come from the request: plain names of the
        // data directory only.
        bool refused = false;
        if (v.field0.empty()) {
            v.field0 = ProcFetch(InboundBatchFile);
            ResolveDataPath(v.field0, 0, kBaseDataDir);
        } else if (!RequestedFileName(v.field0, kBaseDataDir)) {
            refused = true;
        }
        if (!v.field1.empty() && !RequestedFileName(v.field1, kBaseDataDir)) refused = true;
        if (refused) {
            ProcStoreNum(0, AuthorizeOKStore);
            ProcStore(Msg(MsgWorkFileError), ResponseText);
            ProcStore(Msg(MsgWorkFileError), AnswerText);
            ProcStore("N", AnswerFlag);
            return Step::Leave;
        }
    }
    v.savedLogMode = ProcFetch(OfflineMode);
    FieldTildeCode(v.tilde);
    if (v.code != "SF" && Num(ScheduleOption) < 0 &&
        ProcFetch(SwappedField0 + 1).find('~') == Text::npos) {
        v.scheduleMode = 4;
        return Step::ScheduleWalk;
    }
    return Step::FirstLetter;
}

// ---- The setup schedule walk ------------------------------------------------------

Step ScheduleWalk() {
    RunValues& v = State().v;
    for (;;) {
        int32_t m = v.scheduleMode, b = 0, c = 0, d = 0;
        std::string name = v.setupName;
        ScheduleFile(m, name, b, c, d);
        if (!(v.code != "SF" && Num(ScheduleOption) < 0 && !name.empty() &&
              ProcFetch(SwappedField0 + 1).find('~') == Text::npos))
            return Step::EndOfRun;
        v.setupName = name;
        if (b == 0) {
            v.scheduleMode = 4;
            continue;
        }
        std::string arg = name;
        ReadSetup(arg);
        if (arg == "\"") {
            v.scheduleMode = 2;
            continue;
        }
        return Step::FirstLetter;
    }
}

// ---- The first letter ----------------------------------------------------------------

Step FirstLetter() {
    RunValues& v = State().v;
    v.index = 99;
    ProcStoreNum(-1, MerchantIndex);
    ProcStoreNum(-1, AccountField);
    ProcStore(Text(), CardRouting);
    int32_t chosen = 99;
    SelectProcessorEntry(chosen);
    v.walk = -1;
    if (chosen >= 0) {
        v.index = chosen;
    } else if (v.tilde != 0) {
        v.index = v.tilde - 42;
    } else {
        v.walk = 0;
        const bool debitApart = Traits(Num(MerchantProcessor2 + 5)).SettlesOwnDebitLetter;
        v.index = debitApart && KeyedText(4, 5) != KeyedText(4, 4) ? 5 : 7;
    }
    if (v.savedLogMode == "0" && Num(ConsoleSuppressed) != 0) PutField("YVM", 0);
    v.partsDone = 0;
    return Step::PrepareLetter;
}

// ---- Preparing a letter ---------------------------------------------------------------------

Step RefuseLetter(const Text& why);

Step PrepareLetter() {
    Run& r = State();
    RunValues& v = r.v;
    ProcStoreNum(-1, SettleGoOn);
    v.outcome = -1;
    ProcStoreNum(-1, AuthorizeOKStore);
    if (v.index < 0 || v.index > 11) return Step::NextLetter;
    v.letter = MidText(ProcFetch(MerchantLetters), v.index + 1, 1);
    if (v.letter.empty() || v.letter == " ") return Step::NextLetter;
    v.stem = ProcFetch(BatchBase) + v.letter;
    v.batchFile = v.stem + ".000";
    v.stemPath = settle::DataFile(v.stem);

    // A file station's settlement only splits the letter (its totals and
    // work files) and ends: it takes the letter as every settlement does,
    // since the work files it writes are the letter's own, which a
    // settlement of another program may be closing out.
    const bool station = Num(FileExchangeFlag) != 0;
    if (!r.lock.Held()) {
        if (!station) {
            const std::string totals =
                settle::DataFile(LeftText(ProcFetch(BatchBase), 6) + "T" + v.letter + "." +
                                 Msg(MsgLetterTotalsExtension));
            if (!platform::OutFile(totals, std::ios::app | std::ios::binary))
                return Step::LetterLocked;
        }
        if (!AcquireLetterForSettlement(r.lock, v.stemPath, &r.mark)) return Step::LetterLocked;
        // The batch's lock, waited for once within the door's bound: a
        // batch that another program keeps (stopped, or hung) refuses the
        // letter with nothing split or sent.
        r.batch.emplace(v.stemPath + ".000");
        if (!r.batch->Held()) {
            WriteLog("Settlement refused: " + r.batch->Why());
            ReleaseLetter();
            return Step::LetterLocked;
        }
        // A close-out that an earlier process left unfinished is finished
        // before the letter is split again.
        if (!CompletePendingCloseOut(v.stemPath, false)) return Step::LetterLocked;
        if (!station) {
            const std::string held = JournalKeepsLetterFromSettling(v.letter);
            if (!held.empty()) {
                WriteLog("Settlement refused: " + held);
                return RefuseLetter(std::string(kFileRefusedText) + held);
            }
        }
    }

    int32_t mode = -3;
    Showf(mode);
    ProcStoreNum(-1, SettleFlag);
    ProcStoreNum(v.index, MerchantIndex);
    v.pc = Num(MerchantProcessor2 + v.index);
    ProcStoreNum(v.pc, SettleProcessorCode);
    ProcStoreNum(v.pc, ProcessorCode);
    ProcStoreNum(PcIn(Msg(MsgCaptureProcessors), v.pc) ? -1 : 0, CaptureMode);
    DispatchProcessor(ModuleOp::SettlementProgramStart);
    v.capture = Num(CaptureMode);

    ProcStore(v.code, RequestText);
    // A settlement of the letter that went out and was not closed out is
    // repeated with the records it sent: the sales taken since stay open
    // for the next settlement, and the repeat carries the first one's
    // totals.
    PendingSettlement pending;
    if (ReadPendingSettlement(v.stemPath, pending) == PendingRead::Found &&
        pending.state != PendingSettlement::Declined && pending.splitLength >= 0)
        LimitNextSplit(pending.splitLength);
    std::string stop;
    v.batchCount = 0;
    BatchOperation(stop, v.batchCount);
    LimitNextSplit(-1);
    v.splitLength = LastSplitLength();
    v.dayTotalsKnown = SettledBatchDayTotals(v.dayTotals);
    ProcStoreNum(stop == std::string(1, kEsc) ? 0 : 1, SettleGoOn);
    v.fullyTaken = Num(BatchFullyTaken);
    v.net = ProcFetch(BatchTotalCount);
    v.sales = ProcFetch(BatchSaleCount);
    v.adjusted = ProcFetch(TotalsCount);
    v.total = ProcFetch(BatchTotalAmount);
    v.returns = ProcFetch(TotalsSubAmount);
    PutBack();

    const int32_t hour = Num(SettleHour);
    v.force = (v.code == "SF" || (v.capture != 0 && hour == 56) || v.capture == 1 ||
               (Traits(v.pc).ClosesBatchWithoutExchange && hour != 99))
                  ? -1
                  : 0;
    ProcStore(v.batchFile, BatchFileName);
    ProcStoreNum(0, AuthorizeOKStore);
    ProcStore(Text(), ResponseText);
    WriteLog("Settle? " + PcText(v.pc) + NumToText(v.index) + NumToText(TextToNum(v.net)) +
             NumToText(TextToNum(v.adjusted)) + NumToText(TextToNum(v.sales)) + "|" +
             NumToText(TextToNum(v.total)));

    const int32_t goOn = Num(SettleGoOn);
    if (goOn != 0 && station) {
        ProcStoreNum(0, SettleFlag);
        ReleaseLetter();
        return Step::Leave;
    }
    if (goOn == 0 || TextToNum(v.net) == 0 ||
        (!Traits(v.pc).SettlesZeroAdjustedCount && TextToNum(v.adjusted) == 0)) {
        if (goOn != 0 && v.batchCount != 0) {
            WriteLog("Force" + NumToText(v.batchCount));
            v.force = 1;
            v.field0 = "000000000000";
        } else {
            if (Num(AuthorizeOKStore) == -1) ProcStoreNum(1, AuthorizeOKStore);
            WriteLog("Not Settled ");
            if (goOn == 0) return Step::StopRun;
            v.answer = Msg(v.firstLetter ? MsgNothingSettled : MsgSomethingSettled);
            return Step::NextLetter;
        }
    }
    if (v.walk > 0) {
        v.walk = 2;
        return Step::NextLetter;
    }
    // A delivery time ("DEL" yes, "TIM" HHMM) holds the run until then.
    int32_t delay = 0;
    GetDelTimFields(delay);
    if (delay != 0) {
        int32_t target = delay;
        std::string key;
        CountdownWait(target, key);
        if (key == std::string(1, kEsc)) return Step::Leave;
    }
    if (v.partsDone == 0) {
        const Text report = v.stemPath + "." + Msg(MsgSettleReport);
        RemoveFile(report);
        for (char digit = '1'; digit <= '9'; ++digit) {
            const Text numbered = LeftText(report, TextLength(report) - 1) + Text(1, digit);
            if (!platform::InFile(numbered)) break;
            RemoveFile(numbered);
        }
    }
    v.workPrefix = ProcFetch(FilePrefix);
    if (v.sx) {
        v.workPrefix = ProcFetch(DataPath);
        v.batchFile = v.field0;
        // With a capture mode each record's result joins the field 1 file
        // through the door as it comes. Without one, the results go into a
        // file of this run's own beside the results file's name, the field 1
        // file's lines first; the close-out moves it over the field 1 file.
        // Nothing is written through a link, and a write that fails refuses
        // the letter before its last block goes.
        if (v.capture == 0 && !v.field1.empty()) {
            std::string why;
            DropSxResults();
            const std::optional<std::string> before = batchfile::ReadBatch(v.field1);
            if (!before && errno != ENOENT) {
                WriteLog("SX results not begun: " + v.field1 + " " + std::strerror(errno));
                return Step::WorkFileFailed;
            }
            if (!r.sxResults.Open(WorkFile(MsgSxResults), why)) {
                WriteLog("SX results not begun: " + why);
                return Step::WorkFileFailed;
            }
            if (before && !before->empty()) {
                r.sxResults.Put(*before);
                if (before->back() != '\n') r.sxResults.Put("\n");
            }
        }
    }
    v.retry = -1;
    v.firstLetter = false;
    return Step::StartExchange;
}

// ---- Start of the exchange -----------------------------------------------------------------

Step RefuseLetter(const Text& why);

Step StartExchange() {
    RunValues& v = State().v;
    v.statusShown = true;
    ProcStoreNum(-1, SettleFlag);
    Text header, second;
    if (Num(MerchantProcessor + v.index) == v.pc) {
        header = KeyedText(4, v.index);
        second = KeyedText(2, v.index);
    } else {
        header = ProcFetch(InstallText7);
        second = ProcFetch(InstallText8);
    }
    ProcStore(second, MerchantIdText);
    header += Text(1, kFieldSeparator);
    ProcStore(header, MessageHeader);
    ProcStore(header, SettleHeader);
    ProcStoreNum(kBlockSize - TextLength(header), SettleBlockSize);

    v.blockState = AddingRecords;
    ProcStore(v.code, RequestText);
    ProcStore(Text(), SendQueue);
    ProcStore(WorkFile(MsgSendFile), BatchFileName);
    if (!OpenCursor()) return Step::WorkFileFailed;

    ProcStoreNum(-1, SettleGoOn);
    ProcStoreNum(-1, ExpiryField);
    ProcStoreNum(-1, AccountField);
    v.settleState = "-1";
    ProcStoreNum(0, AuthorizeOKStore);
    ProcStore(Text(), ResponseText);
    ProcStoreNum(v.index, SettleEntry);
    ProcStoreNum(PcIn(Msg(MsgRecordNumberFirst), v.pc) ? -1 : 0, SettleRecordNo);
    v.hostRecord = FormatAmountText2(v.total);

    std::string sequence = v.letter, second2;
    // A counter that cannot be read gives the settlement no number: the
    // letter is refused with the counter's answer and nothing goes out.
    if (!SeqNumberFile(sequence, second2, 0)) {
        CloseCursor();
        return RefuseLetter(ProcFetch(FileErrorText));
    }
    ProcStore(sequence, SequenceNumber);
    ProcStore(TxCodeMapping(v.index, 1), MessageBody);
    std::string record = sequence;
    int32_t position = v.index;
    v.merchantValue = RunMerchantOp(record, position, v.force != 0 ? 2 : 0);
    ProcStore(v.merchantValue, SettleBatchRef);
    ProcStore(record, MerchantRecordText);
    v.nextBatchNumber = FormatSignedNum(TextToNum(MidText(record, 19, 4)) + 1, 6);
    ProcStore(v.nextBatchNumber, NextBatchNumber);
    v.batchNumber = FormatSignedNum(TextToNum(MidText(record, 19, 4)), 6);

    // A settlement of this batch that went out and drew no answer (the
    // process ended before it, or the host stayed silent) may have been
    // settled at the host: it is not sent afresh, here or on a retry of this
    // run. The merchant asks the host; "SF" closes a batch the host has, and
    // a batch the host does not have goes again once its record is removed.
    if (v.force == 0 && !KeepsItsOwnRecord(v.pc)) {
        PendingSettlement was;
        const PendingRead read = ReadPendingSettlement(v.stemPath, was);
        if (read == PendingRead::Damaged) {
            CloseCursor();
            WriteLog("Settlement of batch " + v.batchNumber +
                     " not sent: its record cannot be read");
            return Step::WorkFileFailed;
        }
        if (read == PendingRead::Found && was.batch == v.batchNumber &&
            was.state != PendingSettlement::Declined) {
            CloseCursor();
            WriteLog("Settlement of batch " + v.batchNumber +
                     " not sent: it was sent with sequence " + was.trace + " and never answered (" +
                     PendingSettlementPath(v.stemPath) +
                     "); ask the host: SF closes a batch the host has, and once this record is "
                     "removed a batch the host does not have is sent again");
            return Step::RefuseSentBefore;
        }
    }

    if (v.force == 0) {
        v.batchEnd = 0;
        FiguresRefusal().clear();
        FileRefusal().clear();
        SentBeforeRefusal() = false;
        RunSettleOp(ModuleOp::SettlementStart, v.settleState, v.hostRecord, v.batchEnd);
        if (!FiguresRefusal().empty()) {
            CloseCursor();
            WriteLog("Settlement of batch " + v.batchNumber + " not sent: " + FiguresRefusal());
            FiguresRefusal().clear();
            return Step::RefuseTooWide;
        }
        if (v.sx && v.capture != 0) {
            v.putAside = v.hostRecord;
            v.hostRecord.clear();
            ProcStoreNum(0, SettleRecordNo);
        }
        return Step::RestartRecords;
    }
    CloseCursor();
    ProcStore("OK " + v.field0, HostRecord);
    v.outcome = -1;
    ProcStoreNum(-1, AuthorizeOKStore);
    std::string training;
    TrainingResponse(training);
    v.answer = v.code == "SF" ? Text(GetField(0)) : Text(training);
    return Step::CloseOut;
}

// ---- The record loop ------------------------------------------------------------------------

bool SettleStateZero(const Text& s) { return !s.empty() && TextToNum(s) == 0; }

Step RefuseForFile();

Step GoOnCheck() {
    RunValues& v = State().v;
    if (!FileRefusal().empty()) return RefuseForFile();
    // While the card server takes the batch's messages (it answers only the
    // closing one), the records go on instead of finishing on a reply. Once
    // the closing message has gone (the settle state 0 at the batch's end)
    // nothing is left to go on with: its answer ends the letter, or a run
    // that the module ended with its no-answer text would start over.
    const bool closed = v.batchEnd != 0 && SettleStateZero(v.settleState);
    if ((closed || !ProcFetch(ResponseText).empty() || Num(SettleGoOn) == 0) &&
        (!CardServerAnswered() || closed))
        return Step::FinishWithAnswer;
    ProcStoreNum(0, BlockSignal);
    ProcStoreNum(1, SettleFlag);
    return Step::BlockCheck;
}

Step BlockCheck() {
    RunValues& v = State().v;
    const int32_t signal = Num(BlockSignal);
    const Text header = ProcFetch(SettleHeader);
    if (v.batchEnd != 0 || !ProcFetch(ResponseText).empty() ||
        (v.hostRecord == header && !v.hostRecord.empty()) || Num(SettleRecordNo) < 0 ||
        TextLength(v.hostRecord) >= Num(SettleBlockSize) || signal == 2 || signal == 9) {
        v.blockState = SendNow;
        return Step::SendBlock;
    }
    return Step::NextRecord;
}

Step NextRecord() {
    RunValues& v = State().v;
    int32_t next = 1;
    NextBatchTransaction(next);
    v.batchEnd = Num(BatchEnd);
    if (Num(FieldCount) == 0) {
        PutBack();
        return Step::RecordDone;
    }
    if (v.sx && Num(ApprovalCodeField) != -1 && Num(TxnType) == TxnKind::GAGroup)
        ProcStoreNum(v.batchEnd, LastRequestFlag);
    if (!v.sx) return Step::AddRecord;
    if (v.capture == 0) return Step::SxRecord;
    v.saved576 = ProcFetch(OfflineMode);
    v.saved577 = ProcFetch(LastRequestFlag);
    ProcStoreNum(-1, OfflineMode);
    ProcStoreNum(0, LastRequestFlag);
    ProcStoreNum(0, SettleFlag);
    ProcStoreNum(0, AuthorizeOKStore);
    v.chain = "A SF" + v.chain;
    v.blockState = AuthorizeOffline;
    return Step::SendBlock;
}

}  // namespace

void SettledRecordAmounts() {
    ProcStore(GetFieldAmount(Num(ExtraAmountField)), CashbackAmount);
    const Text base = ProcFetch(TxnAmount);
    Text settled = base, reference = base;
    const Text status = ProcFetch(TxnStatus);
    if (TextLength(status) > 1) {
        const Text rest = MidTextFrom(status, 2);
        const size_t tilde = rest.find('~');
        if (tilde != Text::npos) {
            settled = rest.substr(0, tilde);
            const Text after = rest.substr(tilde + 1);
            reference = after.substr(0, after.find('~'));
        } else {
            settled = rest;
        }
    }
    ProcStore(settled, StoredPreviousTotal);
    if (Num(Amount2Field) != -1) {
        reference = settled;
        settled = AddNumText(base, ProcFetch(TxnAmount2));
        PutField(FormatAmountText2(settled), Num(AmountField));
    }
    // The sale's booked amount holds its extra amount (a tip, cash back);
    // slot 146 is the transaction's own amount, which the modules add the
    // extra amount (slot 147) to, so the extra amount is counted once.
    const Text extraAmount = ProcFetch(CashbackAmount);
    if (Num(Amount2Field) == -1 && AmountSign(extraAmount) != 0 && TextLength(status) > 1)
        settled = SubNumText(settled, extraAmount);
    ProcStore(settled, RequestTotal);
    ProcStore(reference, StoredSecondValue);
}

namespace {

Step AddRecord() {
    RunValues& v = State().v;
    std::string swipe;
    int32_t parse = -2;
    ParseSwipe(swipe, parse);

    Text expiry = "0000";
    const int32_t ef = Num(ExpiryField), af = Num(AccountField);
    if (ef != -1) {
        expiry = LeftText(GetField(ef), 4);
    } else if (Num(PaymentType) == Payment::Debit && af != -1) {
        ProcStoreNum(-1, CardParseResult);
        Text track = GetField(af + 2);
        const size_t semi = track.find(';');
        if (semi != Text::npos) track = track.substr(semi + 1);
        const size_t eq = track.find('=');
        expiry = eq == Text::npos ? Text("0000") : Text(track.substr(eq + 1, 4));
    }
    ProcStore(MidText(expiry, 3, 2) + LeftText(expiry, 2), SettleExpiry);

    SettledRecordAmounts();
    LoadRecordSlots();
    RunSettleOp(ModuleOp::SettlementRecord, v.settleState, v.hostRecord, v.batchEnd);
    if (v.hostRecord == "~") v.hostRecord.clear();
    return Step::RecordDone;
}

Step SxRecord() {
    Run& r = State();
    RunValues& v = r.v;
    ProcStore(Traits(v.pc).NumbersByNextBatch ? v.nextBatchNumber : v.merchantValue, ReceiptBlock);
    if (!v.field1.empty()) {
        const std::string record = RequestRecordText(1, 1);
        if (v.capture != 0) {
            const batchfile::Result kept = batchfile::Append(v.field1, record);
            if (!kept.ok()) RefuseSettlementFile(kept.why);
        } else if (r.sxResults.IsOpen() && !r.sxResults.Put(record)) {
            RefuseSettlementFile(r.sxResults.Why());
        }
    }
    if (v.capture != 0) {
        v.hostRecord.clear();
        ProcStoreNum(-1, SettleFlag);
        return Step::RecordDone;
    }
    std::string answer, ps2000;
    int32_t outcome = -2;
    {
        const StoredRecordJudgement stored;
        BankMessage(answer, outcome, ps2000);
    }
    return outcome != 0 ? Step::AddRecord : Step::RecordDone;
}

Step AfterOfflineAuthorization() {
    RunValues& v = State().v;
    ProcStore(v.saved576, OfflineMode);
    ProcStore(v.saved577, LastRequestFlag);
    int32_t esc = 0;
    ClassifyEscTimeout(esc);
    if (esc == 0 && Num(SettleGoOn) != 0) return Step::SxRecord;
    if (ProcFetch(ResponseText).empty()) ProcStore("ERROR", ResponseText);
    v.blockState = FinishNow;
    return Step::SendBlock;
}

// ---- Sending a block ----------------------------------------------------------------------------

// Hands back to the loop, the chain set, when a host program takes the block.
Step SendBlock() {
    Run& r = State();
    RunValues& v = r.v;
    if (v.blockState == FinishNow) return Step::FinishWithAnswer;
    if (v.blockState == AuthorizeOffline) return Step::HandBack;
    // The results of an "SX" run are on the disk before its last block goes:
    // results that could not be written refuse the letter, nothing settled.
    if (v.batchEnd != 0 && r.sxResults.IsOpen()) {
        std::string why;
        if (!r.sxResults.Sync(why)) RefuseSettlementFile(why);
    }
    if (!FileRefusal().empty()) return RefuseForFile();
    if (v.sx && v.capture != 0) {
        v.hostRecord = v.putAside;
        ProcStoreNum(-1, SettleFlag);
    }
    ProcStoreNum(LinkRequest::NewMessage, LinkExitCode);
    ProcStoreNum(v.hostRecord.empty() ? -1 : 0, SettleTextEmpty);
    ProcStore(Text(), ResultText);
    RunSettleOp(ModuleOp::SettlementBlockEnd, v.settleState, v.hostRecord, v.batchEnd);
    const Text result = ProcFetch(ResultText);
    const SettlementTraits& traits = Traits(v.pc);
    if (v.capture != 0 && (traits.CaptureSendsNoBlock || (v.sx && !traits.SxCaptureSendsBlocks))) {
        ProcStore("OK", ResponseText);
        return Step::FinishWithAnswer;
    }
    if (SettleStateZero(v.settleState)) ProcStoreNum(2, SettleFlag);
    ProcStore(Text(), ResponseText);
    ProcStore(Text(), AnswerText);
    ProcStore(Text(), AnswerFlag);
    if (result == "2") {
        // The batch goes again from its first record: the block built so
        // far holds records that the new pass packs again.
        v.hostRecord.clear();
        ProcStore(Text(), SendQueue);
        v.settleState = "-1";
        return Step::RestartRecords;
    }
    if (result != "1") PutBack();
    if (result == "~") {
        v.chain = "XsS1" + v.chain;
        v.answer.clear();
        CloseCursor();
        CloseSxOut();
        return Step::HandBack;
    }
    if (result == ":") {
        v.hostAnswer = "OK " + Msg(MsgNoExchangeNeeded);
        // The final answer reads the response text.
        ProcStore(v.hostAnswer, ResponseText);
        v.outcome = -1;
        ProcStoreNum(-1, AuthorizeOKStore);
        return Step::FinalAnswer;
    }
    if (result == "0") return Step::JudgeAnswer;
    if (!RecordSettlementSent(v)) {
        WriteLog("Settlement of batch " + v.batchNumber + " not sent: its record cannot be kept");
        CloseCursor();
        return Step::WorkFileFailed;
    }
    ProcStore(v.hostRecord, HostRecord);
    v.chain = (result == "1" ? "A" : "C") + Text(" SC") + v.chain;
    return Step::HandBack;
}

// ---- Judging the host's answer ------------------------------------------------------------------

// The letter ends refused, its answer the host's refusal or a text of the
// run's own: nothing of it counts as settled. A cancelled exchange, an "SF"
// run and a run at the console stop when no program waits in the chain;
// else the next letter goes on.
Step LetterRefused(const Text& answer, bool cancelled) {
    RunValues& v = State().v;
    ProcStore(answer, HostRecord);
    v.outcome = 0;
    ProcStoreNum(0, AuthorizeOKStore);
    SetDateTimeSlots();
    ProcStore("N", TxnStatus);
    ProcStore(Text(), ReceiptBlock);
    ProcStoreNum(0, SettleFlag);
    CloseCursor();
    if ((cancelled || v.code == "SF" ||
         (Num(ConsoleSuppressed) == 0 && (Num(ConsoleMode) != 0 || Num(ScheduleOption) >= 0))) &&
        v.chain.empty())
        return Step::StopRun;
    v.answer = answer;
    return Step::NextLetter;
}

Step JudgeAnswer() {
    RunValues& v = State().v;
    PutBack();
    if (!FileRefusal().empty()) return RefuseForFile();
    if (SentBeforeRefusal()) {
        SentBeforeRefusal() = false;
        return Step::RefuseSentBefore;
    }
    int32_t esc = -1;
    ClassifyEscTimeout(esc);
    v.hostAnswer = ProcFetch(ResponseText);
    const int32_t p = FindText(v.hostAnswer, Msg(MsgDeclineWord));
    // A message the card server took draws no answer of its own until the
    // closing one: its empty answer is no failed exchange.
    if ((Num(SettleGoOn) == 0 || esc != 0 || (p > 0 && p < 10)) && !CardServerAnswered()) {
        if (v.hostAnswer.empty() && Num(SettleGoOn) == 0) v.hostAnswer = Msg(MsgStoppedNoAnswer);
        if (esc == 0 && p > 0 && p < 10) RecordSettlementDeclined(v);
        ProcStoreNum(0, SettleGoOn);
        if (v.retry != 0 && esc != kEscCancelled) {
            v.retry = 0;
            CloseCursor();
            return Step::StartExchange;
        }
        return LetterRefused(v.hostAnswer, esc == kEscCancelled);
    }
    if (Num(SettleFlag) != 2) ProcStoreNum(1, SettleFlag);
    int32_t outcome = 0;
    CheckAuthApproval(outcome);
    ProcStoreNum(outcome, AuthOK);
    ProcStore(Text(), ResultText);
    RunSettleOp(ModuleOp::SettlementStep, v.settleState, v.hostRecord, v.batchEnd);
    const Text result = ProcFetch(ResultText);
    v.outcome = Num(AuthOK);
    if (v.outcome == 0) RecordSettlementDeclined(v);
    if (result == "1") {
        CloseCursor();
        return Step::StartExchange;
    }
    if (result == "2") {
        v.hostRecord.clear();
        ProcStore(Text(), SendQueue);
        v.settleState = "-1";
        return Step::RestartRecords;
    }
    // A block the host took moves the batch on: a batch of many blocks is
    // no queue that never ends. A restart or a resend is no such step.
    NoteProgramProgress();
    if (result == "3" && v.retry == -1) {
        if (v.outcome == 0) {
            v.retry = -2;
            v.settleState = "1";
            ProcStore(Text(), ResponseText);
            ProcStoreNum(1, SettleFlag);
            ProcStoreNum(0, SettleRecordNo);
        } else {
            v.batchEnd = -1;
        }
    }
    return Step::NextQueuedBlock;
}

Step NextQueuedBlock() {
    RunValues& v = State().v;
    const Text queue = ProcFetch(SendQueue);
    const size_t at = queue.find(kQueueSeparator);
    if (at != Text::npos) {
        v.hostRecord = queue.substr(0, at);
        ProcStore(queue.substr(at + 1), SendQueue);
    } else {
        v.hostRecord = queue;
        ProcStore(Text(), SendQueue);
    }
    return Step::GoOnCheck;
}

// ---- The letter's answer ------------------------------------------------------------------

Step FinishWithAnswer() {
    RunValues& v = State().v;
    v.hostAnswer = ProcFetch(ResponseText);
    if (Num(ConsoleSuppressed) != 0 && v.hostAnswer.empty()) v.hostAnswer = Msg(MsgNoHostAnswer);
    ProcStore(v.hostAnswer, ResponseText);
    if (v.hostAnswer.empty()) {
        v.outcome = 0;
    } else {
        ProcStore(v.code, RequestText);
        int32_t outcome = -2;
        std::string answer = v.hostRecord, ps2000;
        BankMessage(answer, outcome, ps2000);
        v.outcome = outcome;
    }
    if (v.sx) ProcStoreNum(0, BatchFullyTaken);
    ProcStoreNum(v.outcome, AuthorizeOKStore);
    if (v.runResult != 0) v.runResult = v.outcome;
    return Step::FinalAnswer;
}

Step FinalAnswer() {
    RunValues& v = State().v;
    if (!FileRefusal().empty()) return RefuseForFile();
    v.outcome = Num(AuthorizeOKStore);
    // A settlement file the host never took refuses the run as a whole, as
    // a refused settlement message does; the batch stays open either way.
    if (v.runResult != 0) v.runResult = v.outcome;
    CloseSxOut();
    CloseCursor();
    v.answer = ProcFetch(ResponseText);
    if (v.outcome != 0 && !Traits(v.pc).AnswerWithoutNextBatchNumber) v.answer += v.nextBatchNumber;
    ProcStore(v.answer, ResponseText);
    v.chain = "CESS" + v.chain;
    return Step::HandBack;
}

// ---- Close-out of a letter ----------------------------------------------------------------------

Step CloseOut() {
    Run& r = State();
    RunValues& v = r.v;
    ProcStore(v.answer, ResponseText);
    if (v.answer.empty()) {
        RestoreSlot224();
        v.partsDone = 0;
        return Step::NextLetter;
    }
    ProcStore(v.code, RequestText);
    ClearFieldSlots();
    PutField(FormatAmountText2(v.total), 0);
    PutField(v.sales, 1);
    PutField(FormatSignedNum(std::abs(TextToNum(v.adjusted)), 4), 2);
    PutField(FormatAmountText2(v.returns), 3);
    ProcStoreNum(v.fullyTaken, BatchFullyTaken);
    const std::string open = v.stemPath + ".000";
    ProcStore(v.batchFile, BatchFileName);
    const bool settled = v.outcome != 0 && Num(SettleGoOn) != 0;
    ProcStore(settled ? "S" : "N", TxnStatus);
    SetDateTimeSlots();
    ProcStore(Text(), ReceiptBlock);
    // The summary is a record of its own: the key the last sale left in the
    // slot is that sale's.
    NewRecordKey();
    const std::string summary = RequestRecordText(1, 0);

    std::vector<settle::CloseOutOp> ops;
    auto op = [&](settle::OpKind kind, const std::string& a, const std::string& b = std::string(),
                  int64_t n = 0) {
        settle::CloseOutOp o;
        o.kind = kind;
        o.a = a;
        o.b = b;
        o.n = n;
        ops.push_back(o);
    };
    const std::string w1 = WorkFile(MsgStayOpenFile), w2 = WorkFile(MsgTakenFile),
                      w3 = WorkFile(MsgSendFile);
    // The letter's own open batch waits under a name of the letter's own
    // while an "SX" batch is settled in its place: a name shared by every
    // letter would take another letter's open batch there at the same time.
    const std::string sxArchive = v.stemPath + "." + Msg(MsgSxArchive);
    // The results of an "SX" run, a file of its own: moved over the field 1
    // file when the batch was settled, else removed.
    std::string sxResults;
    if (v.sx && v.capture == 0) {
        CloseSxOut();
        sxResults = r.sxResults.Name();
        r.sxResults.Drop();
    }
    if (settled) {
        if (v.sx) {
            op(settle::OpKind::Rename, open, sxArchive);
            if (!sxResults.empty()) op(settle::OpKind::Rename, sxResults, v.field1);
        }
        op(settle::OpKind::Rename, w2, open);
    } else if (!sxResults.empty()) {
        op(settle::OpKind::Remove, sxResults);
    }
    op(settle::OpKind::Append, open, summary);
    if (LeftText(v.chain, 1) != "T" && TextToNum(v.savedLogMode) != 0 &&
        Num(FinishRequestFlag) == 0) {
        const std::string log =
            TextToNum(v.savedLogMode) == -1
                ? settle::DataFile(ProcFetch(OutboundBatchFile))
                : settle::DataFile(ProcFetch(BatchBase) + "Y." + Msg(MsgSettleLogFile));
        op(settle::OpKind::Append, log, summary);
    }
    v.hostAnswer = ProcFetch(ResponseText);
    {
        std::string none;
        int32_t position = v.index;
        v.merchantValue = RunMerchantOp(none, position, 0);
    }
    // The record of the settlement message goes with the close-out of an
    // approved batch, or of one the host declined; a batch whose message
    // drew no answer keeps it, so that its next settlement is the repeat.
    const std::string pending = PendingSettlementPath(v.stemPath);
    PendingSettlement record;
    const bool judged =
        settled || (ReadPendingSettlement(v.stemPath, record) == PendingRead::Found &&
                    record.state == PendingSettlement::Declined);
    if (!settled) {
        op(settle::OpKind::Remove, w1);
        if (judged) op(settle::OpKind::Remove, pending);
    } else {
        v.answer = v.hostAnswer;
        Text line = v.hostAnswer;
        const SettlementTraits& traits = Traits(v.pc);
        if (!traits.MerchantLineWithoutValue && !(traits.RestaurantMerchantLineWithoutValue &&
                                                  Num(IndustryClass) == Industry::Restaurant)) {
            Text mv = v.merchantValue;
            if (TextLength(mv) == 3) mv = "0" + mv;
            line = mv + v.hostAnswer;
        }
        if (traits.MerchantLineEndsWithRecordNo) {
            if (traits.NumbersByNextBatch) ProcStore(v.nextBatchNumber, SettleRecordNo);
            line = LeftText(line + SpaceText(16), 16) + FormatSignedNum(Num(SettleRecordNo), 6);
        }
        op(settle::OpKind::Merchant, line, line, v.index);
        ops.back().a.clear();
        ProcStoreNum(0, SettleFlag);
        if (v.partsDone != 0) {
            const std::string report = v.stemPath + "." + Msg(MsgSettleReport);
            op(settle::OpKind::Rename, report,
               v.stemPath + ".ST" + Text(1, static_cast<char>('0' + v.partsDone)));
        }
        ++v.partsDone;
        // The split's records that stay open take the batch's place after
        // the rollover: a pending record they leave out is archived. (An
        // "SX" run's stay-open file is the file it settled from.)
        // The day's totals of the settled records are those the split
        // counted as it took them, added to the letter's totals file as it
        // stands now: the settled batch is not read again for them.
        if (v.sx)
            ops.push_back(settle::RolloverOp(open));
        else if (v.dayTotalsKnown)
            ops.push_back(
                settle::SettledRolloverOp(open, w1, LetterTotalsWithDay(open, v.dayTotals)));
        else
            ops.push_back(settle::RolloverOp(open, w1));
        if (traits.ClosesDebitBatchWithOwn && Num(InstallCode2) == v.pc) {
            ops.push_back(settle::RolloverOp(settle::DataFile(ProcFetch(BatchBase) + "D.000")));
            op(settle::OpKind::SeqFileD, std::string());
            op(settle::OpKind::Merchant, std::string(), line, 5);
        }
        if (v.sx) {
            op(settle::OpKind::Rename, w1, v.field0);
            op(settle::OpKind::Rename, sxArchive, open);
        } else {
            op(settle::OpKind::Rename, w1, open);
        }
        op(settle::OpKind::Remove, w3);
        op(settle::OpKind::Remove, pending);
    }
    ProcStore(v.stem + ".000", BatchFileName);
    // The host's verdict, whatever becomes of the close-out: a settlement the
    // host approved is never shown as declined beside its approval.
    const bool hostApproved = v.outcome != 0;
    if (!settle::RunCloseOut(v.stemPath, open, ops)) {
        v.answer = Msg(MsgWorkFileError);
        v.outcome = 0;
        ProcStoreNum(0, SettleGoOn);
    }
    ProcStore(v.answer, ResponseText);

    if (Num(ConsoleSuppressed) != 0 && v.outcome != 0) return Step::SettleAgainOrNext;
    for (int32_t line = 0; line <= 3; ++line) ShowStatus(std::string(), 0, 0, line);
    std::string text = ProcFetch(HostRecord), ps2000;
    int32_t outcome = v.outcome;
    BankMessage(text, outcome, ps2000);
    const Text status = Msg(MsgSettlementWord) +
                        Msg(hostApproved ? MsgApprovalWord : MsgDeclinedWord) + " : " + text;
    if (v.outcome == 0 || Num(SettleGoOn) == 0) {
        ShowStatus(status, 0, 0, 0);
        return Step::AfterCloseOut;
    }
    ProcStoreNum(0, SettleFlag);
    PutBack();
    if (v.chain.empty() && Num(ConsoleSuppressed) == 0 && Num(ScheduleOption) >= 0) {
        ProcStore(status, HostRecord);
        return Step::StopRun;
    }
    ShowStatus(status, 0, 0, 0);
    return Step::AfterCloseOut;
}

Step AfterCloseOut() {
    RunValues& v = State().v;
    if (Num(ConsoleSuppressed) == 0 && v.force != -1 &&
        ((v.index == 4 && v.fullyTaken != 0) || v.outcome == 0)) {
        ShowStatus(std::string(), -1, 1, 1);
        v.statusShown = false;
    }
    return Step::SettleAgainOrNext;
}

Step SettleAgainOrNext() {
    RunValues& v = State().v;
    if (v.fullyTaken == 0 && v.outcome != 0 && Num(SettleGoOn) != 0) {
        PutBack();
        return Step::PrepareLetter;
    }
    RestoreSlot224();
    v.partsDone = 0;
    return Step::NextLetter;
}

// ---- Next letter, end and stop ------------------------------------------------------------------

Step NextLetter() {
    Run& r = State();
    RunValues& v = r.v;
    ProcStoreNum(v.runResult, AuthorizeOKStore);
    ReleaseLetter();
    PutBack();
    ProcStore(v.savedLogMode, OfflineMode);
    ProcStore(v.answer, ResponseText);
    SetDateTimeSlots();
    ProcStore(Num(AuthorizeOKStore) == -1 ? "S" : "N", TxnStatus);
    if (Num(SettleGoOn) == 0 || v.outcome == 0) WriteSettleRequest(-1);
    if (!v.letter.empty() && v.letter != " ") WriteSettleRequest(0);
    const int32_t schedule = Num(ScheduleOption);
    if ((v.code == "SF" || schedule >= 0) && Num(ConsoleSuppressed) == 0 &&
        (Num(SettleGoOn) == 0 || v.outcome == 0))
        return Step::EndOfRun;
    if (v.index != 4 && v.tilde == 0 && v.walk == 0) {
        ++v.index;
        if (v.index == 12) v.index = 0;
        if (v.index == 6) v.index = 7;
        v.letter.clear();
        return Step::PrepareLetter;
    }
    if (v.walk == -1) v.walk = 1;
    for (int32_t k = 0; k <= 3; ++k) PutField(ProcFetch(SwappedField0 + k), k);
    const Text name = ProcFetch(CurrentSetFile);
    const bool same = UpperText(ProcFetch(MainSetFile)) == UpperText(name);
    if (v.code == "SF" || schedule >= 0) {
        int32_t m = same ? 5 : 2, b = 0, c = 0, d = 0;
        std::string key = name;
        ScheduleFile(m, key, b, c, d);
        return Step::EndOfRun;
    }
    v.setupName = name;
    v.scheduleMode = (v.walk == 2 || same) ? 5 : 2;
    return Step::ScheduleWalk;
}

Step EndOfRun() {
    RunValues& v = State().v;
    std::string separator(1, kFieldSeparator);
    ReadSetup(separator);
    ProcStoreNum(0, SettleFlag);
    if (v.firstLetter) {
        v.outcome = 0;
        ProcStoreNum(0, AuthorizeOKStore);
        // A letter that could not even be tried (its lock held, its work
        // file missing) says so; "nothing settled" would hide why.
        const Text why = v.answer.empty() || v.answer == Msg(MsgSomethingSettled)
                             ? Msg(MsgNothingSettled)
                             : v.answer;
        ProcStore(why, ResponseText);
        ProcStore(why, AnswerText);
        ProcStore("N", AnswerFlag);
        if (Num(FileExchangeFlag) != 0) v.chain = MidTextFrom(v.chain, 3);
    }
    if (Num(ConsoleSuppressed) == 0 && v.force != -1 && v.statusShown)
        ShowStatus(std::string(), -1, 1, 1);
    ProcStoreNum(0, AutoSettleState);
    AutoSettle();
    const int32_t unattended = Num(ConsoleSuppressed);
    if (unattended == 1)
        v.chain = "CE" + v.chain;
    else if (unattended != 0)
        ProcStoreNum(0, ConsoleSuppressed);
    return Step::Leave;
}

Step StopRun() {
    Run& r = State();
    RunValues& v = r.v;
    WriteSettleRequest(0);
    WriteSettleRequest(1);
    DropSxResults();
    ReleaseLetter();
    if (Num(ConsoleSuppressed) == 0 && (Num(ConsoleMode) != 0 || Num(ScheduleOption) >= 0) &&
        v.chain.empty()) {
        if (v.outcome != 0 && Num(SettleGoOn) != 0) {
            // A settled letter is answered as settled: the refusal answer of
            // the transaction program would turn its status line into "N".
            ProcStore(ProcFetch(HostRecord), AnswerText);
            ProcStore("Y", AnswerFlag);
        } else {
            v.chain = "1A";
        }
    }
    ProcStore(v.savedLogMode, OfflineMode);
    return Step::Leave;
}

Step LetterError(int32_t message) {
    RunValues& v = State().v;
    ProcStoreNum(0, SettleGoOn);
    v.outcome = 0;
    ProcStoreNum(0, AuthorizeOKStore);
    v.answer = Msg(message);
    return Step::NextLetter;
}

// The letter is refused with a text of its own, the way a host's refusal
// is answered: the text is the answer, and nothing counts as settled.
}  // namespace

void RefuseSettlementFigures(const std::string& why) { FiguresRefusal() = why; }

void RefuseSettlementFile(const std::string& why) {
    if (FileRefusal().empty()) FileRefusal() = why.empty() ? std::string("file not written") : why;
}

void RefuseSettlementSentBefore() { SentBeforeRefusal() = true; }

namespace {

Step RefuseLetter(const Text& why) {
    RunValues& v = State().v;
    ProcStoreNum(0, SettleGoOn);
    v.hostAnswer = why;
    v.runResult = 0;
    return LetterRefused(why, false);
}

void Clear(int first, int last) {
    for (int s = first; s <= last; ++s) ProcStore(Text(), s);
}

}  // namespace

int32_t RunSettleOp(int32_t op, std::string& settleState, std::string& hostRecord,
                    int32_t& batchEnd) {
    ProcStoreNum(batchEnd, BatchEnd);
    ProcStore(settleState, SettleState);
    ProcStore(hostRecord, HostRecord);
    DispatchProcessor(op);
    settleState = ProcFetch(SettleState);
    hostRecord = ProcFetch(HostRecord);
    batchEnd = ProcFetchNum(BatchEnd);
    return batchEnd;
}

namespace {

Step RestartRecords() {
    if (!OpenCursor()) return Step::WorkFileFailed;
    State().v.batchEnd = Num(BatchEnd);
    return Step::GoOnCheck;
}

Step RecordDone() {
    ProcStore(Text(), ResponseText);
    return Step::BlockCheck;
}

Step LetterLocked() { return LetterError(MsgBatchLocked); }
Step WorkFileFailed() { return LetterError(MsgWorkFileError); }
Step RefuseSentBefore() { return RefuseLetter(kSentBeforeText); }
Step RefuseTooWide() { return RefuseLetter(kTooWideText); }

// A settlement file the module could not make whole refuses the letter
// with what failed, at once: a second run would only meet the same disk.
Step RefuseForFile() {
    const std::string why = FileRefusal();
    FileRefusal().clear();
    WriteLog("Settlement refused, its file: " + why);
    // A module whose message went before its file settled nothing: the
    // batch stays open and its next run is a settlement of its own.
    RecordSettlementDeclined(State().v);
    return RefuseLetter(std::string(kFileRefusedText) + WithFileNames(why));
}

// The routine of each step that goes on to another, in the order of Step.
constexpr Step (*kStepRoutines[])() = {
    ScheduleWalk,   FirstLetter,      PrepareLetter,   StartExchange,
    RestartRecords, GoOnCheck,        BlockCheck,      NextRecord,
    AddRecord,      RecordDone,       SxRecord,        AfterOfflineAuthorization,
    SendBlock,      JudgeAnswer,      NextQueuedBlock, FinishWithAnswer,
    FinalAnswer,    CloseOut,         AfterCloseOut,   SettleAgainOrNext,
    NextLetter,     EndOfRun,         StopRun,         LetterLocked,
    WorkFileFailed, RefuseSentBefore, RefuseTooWide,
};
static_assert(std::size(kStepRoutines) == static_cast<size_t>(Step::HandBack));

// Where the loop brings the program back in, by the option it set.
Step EntryStep() {
    switch (Num(ProgramOption)) {
        case '1':
            return Step::FinalAnswer;
        case 'A':
            return Step::AfterCloseOut;
        case 'C':
            return Step::JudgeAnswer;
        case 'F':
            return Step::AfterOfflineAuthorization;
        case 'S':
            return Step::CloseOut;
        default:
            return FreshStart();
    }
}

}  // namespace

void SettlementProgram() {
    Run& r = State();
    RunValues& v = r.v;
    v.chain = ProcFetch(PGMS);
    Step step = EntryStep();
    while (step != Step::HandBack && step != Step::Leave)
        step = kStepRoutines[static_cast<size_t>(step)]();
    if (step == Step::Leave) {
        if (r.cursorOpen) CloseCursor();
        ReleaseLetter();
        Clear(166, 191);
        Clear(151, 162);
    }
    ProcStore(v.chain, PGMS);
}

NVX_REGISTER_LOOP_PROGRAM(Settlement, SettlementProgram);

}  // namespace nvx
