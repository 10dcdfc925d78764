#include "txn/transaction_program.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "core/card_masking.h"
#include "core/clock_services.h"
#include "core/codes_menu_tables.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/main_program.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/program_entries.h"
#include "core/request_fields.h"
#include "core/request_lines.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "txn/batch_append.h"
#include "txn/batch_line.h"
#include "txn/batch_search.h"
#include "txn/card_parse.h"
#include "txn/check_step.h"
#include "txn/entry_completion.h"
#include "txn/entry_console.h"
#include "txn/entry_helpers.h"
#include "txn/held_records.h"
#include "txn/input_file.h"
#include "txn/item_entry.h"
#include "txn/op_data_file.h"
#include "txn/operation_menu.h"
#include "txn/pad_card_step.h"
#include "txn/receipt_builder.h"
#include "txn/receipt_printing.h"
#include "txn/receipt_prompt.h"
#include "txn/record_selection.h"
#include "txn/saved_requests.h"
#include "txn/showf.h"
#include "txn/stored_record_run.h"
#include "txn/table_run.h"

namespace nvx {

namespace {

constexpr int32_t kMsgInvalidRequest = 166;
constexpr int32_t kMsgNotFound = 168;
constexpr int32_t kMsgOptionP = 682;
constexpr int32_t kMsgPadCancelled = 24;
constexpr int32_t kSlotAnswerEnds = 258;
constexpr int32_t kSlotNoAnswerFinish = 581;
constexpr int32_t kSlotOptionPFlag = 296;
constexpr int32_t kSlotExpirySwap = 404;
constexpr int32_t kSlotRequestFile = 243;
constexpr int32_t kSlotAnswerFile = 585;

constexpr int32_t kMsgNoInputFile = 161;
constexpr int32_t kSlotBatchFileOverride = 576;

// The run-mode classes of a console or file-driven run, computed from the
// run-mode letter at every new transaction.
struct RunClasses {
    int32_t entryMode = 0;    // transactions read from an input file
    int32_t fileDriven = 0;   // slot 95
    int32_t replay = 0;       // lines taken as they are, no copy file
    int32_t copyFlag = 0;     // each served line goes to the copy file
    int32_t multiRecord = 0;  // one record of several of a transaction
    int32_t batchInput = 0;   // file-driven or multi-record
};

// The input file of a file-driven run and the record in hand.
struct FileRun {
    int32_t fileState = -1;  // -1 open the next file, 0 reading
    int32_t kind = 1;        // merchant position handed to the file list
    int32_t attempts = 0;
    std::string period;
    InputFile input;
    int32_t record = -1;     // line of the sale handed to authorization
    bool unwritten = false;  // answers not yet in the input file
    bool held = false;       // the record in hand was held with line records
    size_t cursor = 0;       // lines before it are served or line records
    // A run over stored records (see stored_record_run.h).
    bool stored = false;      // the record in hand is a stored record's follow-up
    int64_t position = 0;     // where the next stored record is read
    std::string storedPath;   // the batch file read
    StoredPick storedRecord;  // the stored record in hand, as it stands
    bool anyStoredFile = false;
    bool storedStarted = false;
    int32_t run = 0;                   // the run's mode letter while a record is in hand
    // The trace number under which the record in hand may have reached the
    // host already, until the exchange takes it.
    std::string repeatTrace;
    std::vector<std::string> filters;  // of a run over stored records, at its start

    // The next file kind of a run over stored records, once a file ends.
    void NextFileKind(int32_t mode);
};

struct ProgramState {
    std::string queue;
    std::string code;
    int32_t pending = 0;
    int32_t approval = 0;
    int32_t savedMenuPosition = 0;
    int32_t entry = 0;      // the operation menu's entry chosen
    int32_t highlight = 0;  // the entry under its cursor
    RunClasses classes;
    FileRun file;
    FileRunStepHook stepHook = nullptr;
    CheckShared shared;
    void reset() { *this = ProgramState(); }

    // The stages of a record of an input file, in the order they run once
    // its answer is back (or it was refused before the hand-over).
    struct Answered {
        bool approved = false;
        bool handedOver = false;  // the record went to the host
    };
    // Record end: the answer goes into the record's own line.
    Answered RecordEnd(size_t line);
    // Copy stage: the input is written whole into its copy file, which
    // replaces it; false when it could not be, and the run has stopped.
    bool CopyStage();
    // Receipt stage: the answer dialogue and the receipt prompt of a record
    // that went to the host; true when the clerk ended the run there.
    bool ReceiptStage(const Answered& a, bool goOn);
    // End of a record: the next record is served in the loop's next pass.
    void EndOfRecord(bool goOn);
    // End of the input file: every record is answered in it.
    void EndOfInputFile(int32_t& start);
    // The run stops, its records not yet served left in the input as they
    // are; keepAnswers: the answers not yet on disk are written first.
    void StopFileRun(bool keepAnswers);
};

ProgramState& State() {
    static ProgramState s;
    return s;
}
void ResetTransactionProgram() {
    const FileRunStepHook hook = State().stepHook;
    State().reset();
    State().stepHook = hook;
}

void FileStep(int32_t step) {
    if (State().stepHook) State().stepHook(step);
}
NVX_REGISTER_RESET(ResetTransactionProgram);

void Prepend(const std::string& steps) { State().queue = steps + State().queue; }

void Leave() { ProcStore(State().queue, PGMS); }

bool FileRecordInHand() { return State().classes.batchInput != 0 && State().file.record >= 0; }
void FileRecordEnd(bool goOn);
bool WriteInputFile();
void NewTransaction(int32_t& start);
void ResetTransaction();
void Start(int32_t& start);
void CheckAndEnter(int32_t& start, bool fileRecord);
void AfterEntry(int32_t& start, bool fileRecord);
bool FollowItemLoop(int32_t& start, const ItemLoopOutcome& next);
void RerunRefusedRecord(int32_t& start);

// The last step of stage 6: "u " ends a library request with its answer,
// "U " lets the main loop close the host line first.
void LastStep() {
    Prepend(ProcFetchNum(RequestSource) == 2 && ProcFetchNum(kSlotAnswerEnds) > 0 ? "u " : "U ");
    Leave();
}

// Stage 7's console exit: the main loop's flow code "P" (unless the
// request-file program comes next).
void ConsoleExit() {
    ProgramState& st = State();
    if (LeftText(st.queue, 2) != "m ") Prepend("P ");
    st.pending = 0;
    Leave();
}

// Stage 6: the answer is formed and the request ends. A record of a
// file-driven run is answered into its line instead, and the run goes on.
void FinishRequest() {
    ProgramState& st = State();
    if (FileRecordInHand()) {
        FileRecordEnd(true);
        return;
    }
    ProcStoreNum(st.savedMenuPosition, MenuPositionSaved);
    // The answer writer forms a flag that nothing set yet from the response
    // and writes the answer file when one is named.
    int32_t ok = ProcFetchNum(AuthorizeOKStore);
    WriteAnswer(ok, 0);
    ProcStore(std::string(), ResponseText);
    // The answer's kind (the purchase-card flag a host module or the answer
    // text set) is this request's: the next request starts without it.
    ProcStoreNum(0, AnswerKindFlag);
    if (ProcFetchNum(RequestInterfaceMode) == 9 ||
        (ProcFetchNum(RequestSource) == 0 && ProcFetchNum(kSlotNoAnswerFinish) == 0)) {
        ConsoleExit();
        return;
    }
    LastStep();
}

// Codes that run only with the yes letter in request field 0.
bool IsConfirmedCode(const std::string& code) {
    static const char* const kCodes[] = {"BC", "FR", "FT", "GS", "IC",
                                         "RE", "SB", "SD", "SO", "UU"};
    for (const char* c : kCodes)
        if (code == c) return true;
    return false;
}

void IdleStage(int32_t& start);

// Stage 8: the request ends without an answer text of its own. A console
// or file-driven run ends its run (a record in hand is answered first, so
// that it is never served twice) and goes back to the idle stage.
void Abort(int32_t& start) {
    ProgramState& st = State();
    ProcStore(std::string(), AnswerFlag);
    ProcStore(std::string(), AnswerText);
    ProcStore(std::string(), ResponseText);
    ProcStoreNum(0, AuthorizeOKStore);
    if (FileRecordInHand()) FileRecordEnd(false);
    if (st.file.unwritten && st.classes.batchInput != 0) WriteInputFile();
    // The next run reads its input file afresh.
    const int32_t attempts = st.file.attempts;
    st.file = FileRun();
    st.file.attempts = attempts;
    ProcStoreNum(-1, RunMode);
    st.classes.batchInput = 0;
    st.file.record = -1;
    // A request of the calling program is finished here, as it always was.
    if (ProcFetchNum(RequestSource) != 0) {
        FinishRequest();
        return;
    }
    IdleStage(start);
}

void ErrorExit(int32_t msg, int32_t approval) {
    ProcStoreNum(approval, AuthorizeOKStore);
    ProcStore(MessageText(msg), ResponseText);
    ProcStore(std::string(), AnswerText);
    ProcStore(std::string(), AnswerFlag);
    FinishRequest();
}

void RefusalAnswer(int32_t& start) {
    ProcStore(ProcFetch(HostRecord), AnswerText);
    ProcStore("N", AnswerFlag);
    // A console run with a clerk to answer goes on as the console does: a
    // new transaction, the approval code typed in, or the sale entered
    // again as a force. A record of a file-driven run in hand is answered
    // into its line, unless it is the follow-up of a stored record (a
    // completion or an amount change) that the clerk can run again with the
    // approval code the host gave by voice. A record of an input file is
    // answered with its refusal as it stands: its line is what tells a
    // later run what the host did, and one line stands for one answer.
    const bool inHand = FileRecordInHand();
    if (ProcFetchNum(RequestSource) == 0 && ConsoleCanAnswer() &&
        (!inHand || (State().file.stored && RefusalReruns()))) {
        if (inHand) {
            RerunRefusedRecord(start);
            return;
        }
        switch (ConsoleRefusal(State().shared.entryFlag).next) {
            case RefusalNewTransaction:
                NewTransaction(start);
                return;
            case RefusalAbort:
                Abort(start);
                return;
            case RefusalForce:
                CheckAndEnter(start, false);
                return;
            case RefusalReentry:
                State().shared.stepRoute = RouteNeedsEntry;
                EnterItemsOnConsole(State().shared);
                if (FollowItemLoop(start, TakeConsoleEntryNext())) return;
                AfterEntry(start, false);
                return;
            default:
                break;
        }
    }
    FinishRequest();
}

// A refused follow-up of a stored record (a completion or an amount
// change), re-entered from its approval code and run again: the same
// follow-up, noted again in its journal at its hand-over, goes to the host
// once more. Nothing of the stored record is written from the fields in
// hand: once the batch holds the follow-up, only the stored record's status
// letter is changed, on the line as the batch has it, so a re-run never
// puts earlier values back over it. When the clerk does not complete the
// entry the follow-up is answered with its refusal and the stored record
// stays as it is.
void RerunRefusedRecord(int32_t& start) {
    ProgramState& st = State();
    FileStep(FileRecordRefused);
    const std::string answerText = ProcFetch(AnswerText);
    const std::string response = ProcFetch(ResponseText);
    WriteLog("Refused record run again: " + ProcFetch(RequestText));
    if (ConsoleRefusal(st.shared.entryFlag).next == RefusalReentry) {
        st.shared.stepRoute = RouteNeedsEntry;
        EnterItemsOnConsole(st.shared);
        const ItemLoopOutcome next = TakeConsoleEntryNext();
        // The program leaves to open the host line first, and the entry
        // goes on afterwards (option "S").
        if (next.next == ItemNextLeave) {
            FollowItemLoop(start, next);
            return;
        }
        if (next.next == ItemNextNone && st.shared.stepRoute == RouteAuthorize) {
            AfterEntry(start, true);
            return;
        }
    }
    WriteLog("Refused record not run again: " + ProcFetch(RequestText));
    ProcStore(answerText, AnswerText);
    ProcStore("N", AnswerFlag);
    ProcStore(response, ResponseText);
    ProcStoreNum(0, AuthorizeOKStore);
    FinishRequest();
}

// The customer's part on the PIN pad (card, PIN, amount confirmed); false
// when it failed and the request has been answered.
bool CardOnPinPad(int32_t& start) {
    if (!CardTakenOnPad(ProcFetch(RequestText))) return true;
    int32_t result = 0;
    PadCardEntry(result);
    if (result == 0) return true;
    ProcStoreNum(0, AuthorizeOKStore);
    ProcStore("ABORT", AnswerText);
    ProcStore("N", AnswerFlag);
    ProcStore("ABORT", ResponseText);
    if (ProcFetchNum(ShownFieldLimit) == 0) {
        Abort(start);
    } else if (ProcFetchNum(ConsoleMode) == 0 || result == 1) {
        FinishRequest();
    } else if (result == 2) {
        RefusalAnswer(start);
    } else if (result == 3) {
        ProcStore(MessageText(kMsgPadCancelled), HostRecord);
        ProcStoreNum(-1, AccountField);
        RefusalAnswer(start);
    } else {
        return true;
    }
    return false;
}

// ---- File-driven runs --------------------------------------------------------

// Run modes whose input file holds transactions to authorize are the
// inbound batch file ("E") and the work files of "I", "M" and "V". The
// letters that work through the merchant's stored records are served as
// runs over stored records (stored_record_run.h); the data tables ("m",
// "n"), the card ranges ("t") and the form file ("F") as table runs
// (table_run.h), which send nothing.

RunClasses ClassesOf(int32_t run) {
    RunClasses c;
    c.entryMode = RunModeIn(run, "EFIMmntV") ? -1 : 0;
    c.fileDriven = RunModeIn(run, "BCHLORTXYc") || c.entryMode ? -1 : 0;
    c.replay = run == 'H' || run == 'R' ? -1 : 0;
    c.copyFlag =
        !c.replay && (!RunModeIn(run, "OTXYC") || (ProcFetchNum(kSlotBatchFileOverride) == 0 &&
                                                   ProcFetchNum(FileExchangeFlag) == 0))
            ? -1
            : 0;
    c.batchInput = c.fileDriven || c.multiRecord ? -1 : 0;
    return c;
}

// The answer's flag of an approval: "Y", or the letter of the purchase-card
// answer the host gave with it ("Q", "B", "C"); every other flag refuses.
bool AnswerApproves(const std::string& flag) {
    return flag == "Y" || flag == "Q" || flag == "B" || flag == "C";
}

// The line of an answered record: its fields with the card data a stored
// record keeps (accounts scrambled as in the batch, no tracks or
// verification values), the date and time, the answer text and the status.
std::string AnsweredLine(const std::string& status, const std::string& text) {
    BatchValues main = RequestValues();
    DropCardSecrets(main, ProcFetch(FieldTagCells));
    ScrambleAccountValues(main);
    BatchValues ext = ExtensionValues();
    ext[2] = text;
    ext[3] = status;
    return JoinBatchValues(main) + "," + JoinBatchValues(ext);
}

// Where a handed-over line keeps the trace number of the message that left
// for the host with its record (where a stored record keeps its sequence
// number).
constexpr size_t kHandedOverTrace = static_cast<size_t>(kBatchMainValues) + 5;

// The trace number a line marked "W" keeps; empty for any other line.
std::string HandedOverTrace(const BatchValues& values) {
    if (values.size() != static_cast<size_t>(kBatchRecordValues) ||
        values[static_cast<size_t>(kBatchMainValues) + 3] != kInputHandedOver)
        return std::string();
    return values[kHandedOverTrace];
}
std::string HandedOverTrace(const std::string& line) {
    BatchValues values;
    if (!ParseBatchLine(line, values)) return std::string();
    return HandedOverTrace(values);
}

// The line of a record handed to authorization: the record as the input
// gave it, with the date and time of its transaction, the amount and the
// mark "W", so that a run killed before the answer came back can find out
// from the batch whether the record was stored. A record marked before keeps
// the trace number of the message that left with it.
std::string HandedOverLine(const std::string& line) {
    BatchValues values;
    ParseBatchLine(line, values);
    const std::string trace = HandedOverTrace(values);
    values.resize(static_cast<size_t>(kBatchMainValues));
    const int32_t amount = ProcFetchNum(AmountField);
    values.push_back(ProcFetch(TxnDate));
    values.push_back(ProcFetch(TxnTime));
    values.push_back(amount >= 0 ? GetField(amount) : std::string());
    values.push_back(kInputHandedOver);
    values.push_back(std::string());
    values.push_back(trace);
    return JoinBatchValues(values);
}

// The moment of a record's transaction, in an order that sorts: the date
// year first, then the time.
std::string MomentKey(const std::string& date, const std::string& time) {
    return YearFirstDate(date) + time;
}

// An answered line stands for a stored record of its code, stamped at the
// same moment, with the amount among its values.
bool StandsFor(const BatchValues& line, const BatchValues& stored, const std::string& amount) {
    if (line[0] != stored[0] || line[kBatchMainValues] != stored[kBatchMainValues] ||
        line[kBatchMainValues + 1] != stored[kBatchMainValues + 1])
        return false;
    for (size_t f = 1; f < static_cast<size_t>(kBatchMainValues); ++f)
        if (line[f] == amount) return true;
    return false;
}

// A record marked "W" by a run that did not come back: the open batch files
// of every merchant letter are searched for its transaction. The host's
// answer sets the transaction's date and time, so the stored record is the
// first one of the record's code and amount stamped at or after the mark
// that no approved line of the input already stands for. Found, the line
// becomes the stored record; not found, the record was never stored and is
// served again.
void SettleHandedOverRecords(InputFile& input) {
    bool changed = false;
    std::vector<BatchValues> claims;
    for (size_t i = 0; i < input.lines.size(); ++i) {
        if (IsLineRecord(input, i) || InputLineStatus(input, i) != kInputApproved) continue;
        BatchValues v;
        ParseBatchLine(input.lines[i], v);
        if (v.size() < static_cast<size_t>(kBatchRecordValues)) continue;
        claims.push_back(v);
    }
    for (size_t i = 0; i < input.lines.size(); ++i) {
        if (IsLineRecord(input, i) || InputLineStatus(input, i) != kInputHandedOver) continue;
        BatchValues mark;
        ParseBatchLine(input.lines[i], mark);
        const std::string since = MomentKey(mark[kBatchMainValues], mark[kBatchMainValues + 1]);
        const std::string& amount = mark[kBatchMainValues + 2];
        BatchValues stored;
        // Each answered line stands for one stored record in this search.
        std::vector<bool> used(claims.size(), false);
        const std::string letters = ProcFetch(MerchantLetters);
        for (size_t k = 0; k < letters.size() && stored.empty() && !amount.empty(); ++k) {
            if (letters[k] == ' ') continue;
            BatchFileReader reader(ProcFetch(BatchBase) + letters[k] + ".000");
            BatchValues v;
            while (stored.empty() && reader.Next(v, true)) {
                if (v.size() < static_cast<size_t>(kBatchRecordValues) || v[0] != mark[0] ||
                    MomentKey(v[kBatchMainValues], v[kBatchMainValues + 1]) < since)
                    continue;
                bool sameAmount = false;
                for (size_t f = 1; f < static_cast<size_t>(kBatchMainValues); ++f)
                    sameAmount |= v[f] == amount;
                if (!sameAmount) continue;
                bool claimed = false;
                for (size_t c = 0; c < claims.size() && !claimed; ++c)
                    if (!used[c] && StandsFor(claims[c], v, amount)) used[c] = claimed = true;
                if (!claimed) stored = v;
            }
        }
        // A record without an amount (a settlement) leaves no record in the
        // open batch, which it empties: the settlement writes its own record
        // into the month's file of each batch it closed. Found there,
        // stamped at or after the mark, the settlement went through, and it
        // is answered from it rather than sent a second time.
        for (int32_t month = 0; month < 2 && stored.empty() && amount.empty(); ++month) {
            for (size_t k = 0; k < letters.size() && stored.empty(); ++k) {
                if (letters[k] == ' ') continue;
                BatchFileReader reader(ProcFetch(BatchBase) + letters[k] + "." +
                                       MonthFileExtension(month));
                BatchValues v;
                while (stored.empty() && reader.Next(v, true)) {
                    if (v.size() < static_cast<size_t>(kBatchRecordValues) || v[0] != mark[0] ||
                        MomentKey(v[kBatchMainValues], v[kBatchMainValues + 1]) < since)
                        continue;
                    bool claimed = false;
                    for (size_t c = 0; c < claims.size() && !claimed; ++c)
                        if (!used[c] && StandsFor(claims[c], v, amount)) used[c] = claimed = true;
                    if (claimed) continue;
                    v[kBatchMainValues + 3] = kInputApproved;
                    stored = v;
                }
            }
        }
        if (!stored.empty()) {
            WriteLog("Input record found stored:" + NumToText(static_cast<int32_t>(i + 1)));
            input.lines[i] = JoinBatchValues(stored);
            claims.push_back(stored);
        } else if (!HandedOverTrace(mark).empty()) {
            // A message of it left for the host, whose answer was never
            // stored: the host may hold the authorization. The record keeps
            // its mark and goes as the repeat of that message.
            WriteLog("Input record served again as a repeat of trace " + HandedOverTrace(mark) +
                     ":" + NumToText(static_cast<int32_t>(i + 1)));
            continue;
        } else {
            WriteLog("Input record served again:" + NumToText(static_cast<int32_t>(i + 1)));
            BatchValues plain = mark;
            plain.resize(static_cast<size_t>(kBatchMainValues));
            input.lines[i] = JoinBatchValues(plain);
        }
        changed = true;
    }
    if (changed) ReplaceInputByCopy(input);
}

// No input file could be taken (missing, empty or damaged): message 161 the
// first time, 168 after that; the run ends and the file is left as it is.
void NoInputFile(int32_t& start, InputRead why) {
    ProgramState& st = State();
    const int32_t msg = st.file.attempts++ == 0 ? kMsgNoInputFile : kMsgNotFound;
    WriteLog("Input file " +
             std::string(why == InputRead::Missing ? "missing:"
                         : why == InputRead::Empty ? "empty:"
                                                   : "damaged:") +
             st.file.input.path);
    ProcStore(MessageText(msg), ResponseText);
    ShowStatus(MessageText(msg), -1, 0, 0);
    st.file.input = InputFile();
    st.file.fileState = -1;
    Abort(start);
}

void ServeRequest(int32_t& start, bool fileRecord);

// The entry confirmation of a record: when the MENU cell of the code's row
// and the entry round names a message and the setup protects entries (slot
// 272 at 1, or at -1 until one entry was confirmed), the clerk confirms it
// before it goes to the host. False: refused.
bool EntryConfirmed(CheckShared& s) {
    constexpr int32_t kMsgCancelled = 106;
    if (s.answerReady != 0) return true;
    int32_t cell = 1;
    MenuText(cell, ProcFetchNum(MenuRowCurrent), s.entryRound);
    const int32_t protect = ProcFetchNum(EntryConfirm);
    if (cell == 0 || !(protect == 1 || (protect == -1 && s.confirmed == 0))) return true;
    int32_t answer = 0;
    AskConfirm(answer);
    if (answer != -1) {
        WriteLog("Entry not confirmed: " + ProcFetch(RequestText));
        ProcStore(MessageText(kMsgCancelled), ResponseText);
        return false;
    }
    s.confirmed = -1;
    return true;
}

void NextStoredRecord(int32_t& start);
void NextTableRecord(int32_t& start);

// Stage 4 of a file-driven run: the next record of the input file.
void NextFileRecord(int32_t& start) {
    ProgramState& st = State();
    if (ProcFetchNum(NoFileWrite) == -1) {
        // Automatic entry has nobody to serve a file's records to.
        WriteLog("Run ended under automatic entry");
        Abort(start);
        return;
    }
    ClearFieldSlots();
    ProcStore(std::string(), ResponseText);
    ProcStore(std::string(), TxnStatus);
    const int32_t run = ProcFetchNum(RunMode);
    if (IsStoredRecordMode(run)) {
        NextStoredRecord(start);
        return;
    }
    if (IsTableRunMode(run)) {
        NextTableRecord(start);
        return;
    }
    if (st.file.fileState == -1) {
        std::string name;
        OperationFileName(name, st.file.kind, st.file.period);
        st.file.fileState = 0;
        const InputRead read = ReadInputFile(BatchDataPath(name), st.file.input);
        if (read != InputRead::Ok) {
            NoInputFile(start, read);
            return;
        }
        SettleHandedOverRecords(st.file.input);
    }
    const int32_t line = NextUnservedRecord(st.file.input, st.file.cursor);
    if (line < 0) {
        st.EndOfInputFile(start);
        return;
    }
    BatchValues values;
    ParseBatchLine(st.file.input.lines[static_cast<size_t>(line)], values);
    // A record still marked as handed over (a message of it may be at the
    // host) is served as the record the mark holds.
    if (!HandedOverTrace(values).empty()) values.resize(static_cast<size_t>(kBatchMainValues));
    StoreBatchValues(values, 0);
    // The record's line records are held with it, as a caller's request
    // brings them.
    std::string text = ProcFetch(RequestText);
    for (const std::string& r : LineRecordsOf(st.file.input, static_cast<size_t>(line)))
        text += "\r\n" + r;
    TakeRequestLineRecords(text);
    st.file.record = line;
    st.file.held = false;
    st.file.repeatTrace.clear();
    st.file.cursor = static_cast<size_t>(line) + 1;
    ServeRequest(start, true);
}

// ---- Runs over stored records -------------------------------------------------

constexpr int32_t kLastFileKind = 11;

// The next file of a run over stored records: the next merchant's (kind 5
// is followed by 8), or the next month of a history range of the same one.
// The offline group and the report file are one file each.
void FileRun::NextFileKind(int32_t mode) {
    fileState = -1;
    if (mode == 'L' || mode == 'R') {
        kind = kLastFileKind + 1;
        return;
    }
    if (mode == 'H' && !period.empty()) return;
    kind = kind == 5 ? 8 : kind + 1;
    period.clear();
}

// The next pass of the loop serves the next record.
void NextStoredPass() {
    NoteProgramProgress();
    ResetTransaction();
    Prepend("1T");
    Leave();
}

// Opens the next file of the run that holds records; false at the end of
// the files (done is set when the run has been ended here already).
bool OpenStoredFile(int32_t& start, int32_t run, bool& done) {
    FileRun& f = State().file;
    for (int32_t guard = 0; guard < 1000 && f.kind <= kLastFileKind; ++guard) {
        std::string name;
        OperationFileName(name, f.kind, f.period);
        if (TrimLeftText(name).empty()) {
            f.NextFileKind(run);
            continue;
        }
        const std::string path = BatchDataPath(name);
        InputFile check;
        const InputRead read = ReadInputFile(path, check);
        if (read == InputRead::Damaged) {
            f.input.path = path;
            done = true;
            NoInputFile(start, read);
            return false;
        }
        if (read != InputRead::Ok) {
            f.NextFileKind(run);
            continue;
        }
        // A follow-up a killed run left at the host is settled first, so
        // that its record is neither taken up twice nor lost.
        if (!SettleFollowUp(path)) {
            f.input.path = path;
            done = true;
            NoInputFile(start, InputRead::Damaged);
            return false;
        }
        f.fileState = 0;
        f.position = 0;
        f.storedPath = path;
        f.anyStoredFile = true;
        return true;
    }
    return false;
}

// The clerk's selection at the start of a run over stored records, typed on
// the form of the records the run takes: each field typed is the filter of
// that field (the report walk's first one its report date). Without anyone
// at the console, or keys that run out before the clerk ends it, the run
// takes every record of its mode. False when the clerk left the selection:
// the run has ended and nothing was read.
bool TakeSelection(int32_t& start, int32_t run) {
    const std::string code = SelectionCode(run);
    if (code.empty() || ProcFetchNum(RequestSource) != 0 || !ConsoleCanAnswer()) return true;
    int32_t row = 0, column = -1;
    if (LookupTransactionCode(row, column, code) == 0) {
        WriteLog("No selection form of mode " + std::string(1, static_cast<char>(run)));
        return true;
    }
    ProcStoreNum(row, MenuRow);
    ProcStoreNum(column, MenuColumn);
    ProcStoreNum(row, MenuRowCurrent);
    int32_t mode = 0;
    Showf(mode);
    switch (EnterRunSelection()) {
        case RunSelection::Left:
            WriteLog("Stored records not selected: the clerk left the selection");
            Abort(start);
            return false;
        case RunSelection::Taken: {
            std::string typed;
            for (int32_t i = 0; i < kImagedFields; ++i)
                if (!ProcFetch(kFilterFirst + i).empty())
                    typed += NumToText(i) + "=" + ProcFetch(kFilterFirst + i);
            WriteLog("Stored records selected:" +
                     (typed.empty() ? std::string(" every record") : MaskCardNumbers(typed)));
            FileStep(FileRunSelected);
            return true;
        }
        case RunSelection::None:
            break;
    }
    // Nobody ended the selection: what was typed selects nothing.
    ClearRunFilters(run);
    return true;
}

// Stage 4 of a run over stored records: the next record of the run's mode,
// its answer dialogue and, for a follow-up mode and a record the clerk takes
// up, the follow-up handed to authorization.
void NextStoredRecord(int32_t& start) {
    ProgramState& st = State();
    FileRun& f = st.file;
    const int32_t run = ProcFetchNum(RunMode);
    if (!f.storedStarted) {
        ClearRunFilters(run);
        f.storedStarted = true;
        if (!TakeSelection(start, run)) return;
        if (run != 'H')
            for (int32_t i = 0; i < kImagedFields; ++i)
                f.filters.push_back(ProcFetch(kFilterFirst + i));
    }
    // The filter slots also keep the fields of every request the check step
    // judges, and a follow-up that refers to its stored record leaves that
    // record's fields there: every pick is made with the run's own
    // selection. (A history walk moves its own dates through them.)
    for (size_t i = 0; i < f.filters.size(); ++i)
        ProcStore(f.filters[i], kFilterFirst + static_cast<int32_t>(i));
    StoredPick pick;
    for (int32_t guard = 0; guard < 1000 && !pick.found; ++guard) {
        if (f.fileState == -1) {
            bool done = false;
            if (!OpenStoredFile(start, run, done)) {
                if (done) return;
                break;
            }
        }
        pick = SelectStoredRecord(f.storedPath, f.position);
        if (!pick.found) f.NextFileKind(run);
    }
    if (!pick.found) {
        if (!f.anyStoredFile) {
            NoInputFile(start, InputRead::Missing);
            return;
        }
        WriteLog("Stored records served");
        f.attempts = 0;
        Abort(start);
        return;
    }
    const StoredDialogue d = StoredRecordDialogue(pick.approved);
    if (d.escape) {
        WriteLog("Stored records left by the clerk");
        Abort(start);
        return;
    }
    if (!TakesFollowUp(run) || !d.confirmed || !BuildFollowUp(pick.approved)) {
        NextStoredPass();
        return;
    }
    f.stored = true;
    f.storedRecord = pick;
    f.record = 0;
    f.held = false;
    ServeRequest(start, true);
}

// A table request: the table form is built from the request parked under
// "TBL", and a new transaction starts the run over the table it names.
void TableRequest(int32_t& start) {
    ProcStoreNum('n', RunMode);
    std::string tag = kContextTagTable;
    int32_t park = 0;
    SaveRequestContext(tag, park);
    NewTransaction(start);
}

// Stage 4 of a table run: its next record, or the question after its walk.
void NextTableRecord(int32_t& start) {
    ProgramState& st = State();
    const bool opening = st.file.fileState == -1;
    st.file.fileState = 0;
    const TablePassOut out = TableRunPass(opening, &FileStep);
    switch (out.next) {
        case TablePass::Next:
            NextStoredPass();
            return;
        case TablePass::OpenTable:
            st.file = FileRun();
            TableRequest(start);
            return;
        case TablePass::NoFile:
            st.file.input.path = out.path;
            NoInputFile(start, out.why);
            return;
        case TablePass::End:
            st.file.attempts = 0;
            Abort(start);
            return;
    }
}

// The follow-up is back from authorization (or refused before it): the
// batch tells whether it was stored, and the stored record is marked.
void StoredRecordEnd(bool goOn) {
    ProgramState& st = State();
    FileStep(FileRecordAnswerBack);
    st.file.record = -1;
    st.file.stored = false;
    ClearRequestLineRecords();
    // Through the file exchange the follow-up is stored by the outside
    // program, never in this batch: its answer tells.
    const FollowUpAnswer answer = ProcFetchNum(FileExchangeFlag) == 0 ? FollowUpAnswer::FromBatch
                                  : AnswerApproves(ProcFetch(AnswerFlag)) ? FollowUpAnswer::Approved
                                                                          : FollowUpAnswer::Refused;
    if (SettleFollowUp(st.file.storedPath, answer)) {
        FileStep(FileRecordAnswered);
    } else {
        // The mark could not be written: the journal stays for the next
        // run, and this one stops rather than go on beside it.
        st.file.fileState = -1;
        st.classes.batchInput = 0;
        ProcStoreNum(-1, RunMode);
    }
    ProcStore(std::string(), ResponseText);
    if (!goOn) return;
    NextStoredPass();
}

// The answer of the record in hand goes into its line and the input file is
// replaced by its copy. goOn: a new transaction starts, whose idle stage
// runs in the loop's next pass (so that a long file is served pass by pass,
// never by a call inside a call).
bool WriteInputFile() {
    FileRun& f = State().file;
    if (!ReplaceInputByCopy(f.input)) return false;
    f.unwritten = false;
    return true;
}

// The answer dialogue of a record that came back from the host: the answer
// line is shown, and the clerk is asked to accept it where the console can
// answer. A record the clerk already confirmed before it went out, or whose
// line items the clerk answered, is not asked about again: the entry
// confirmation stands for the acceptance. The record's own fields are its
// images, so that a refused answer leaves them as they were. Gives the
// dialogue's route.
int32_t RecordAnswerDialogue(bool approved) {
    ProgramState& st = State();
    CheckShared& s = st.shared;
    for (int32_t n = 0; n < kImagedFields; ++n) ProcStore(GetField(n), kFieldImageFirst + n);
    s.answerReady = -1;
    s.showAnswer = -1;
    s.approvedFlag = approved ? -1 : 0;
    s.stepRoute = RouteNeedsEntry;
    const bool ask = s.confirmed == 0 && !st.file.held;
    const int32_t suppressed = ProcFetchNum(ConsoleSuppressed);
    if (!ask) ProcStoreNum(-1, ConsoleSuppressed);
    EntryCompletion(s);
    ProcStoreNum(suppressed, ConsoleSuppressed);
    WriteLog("Input record answer route:" + NumToText(s.stepRoute));
    return s.stepRoute;
}

void StoredRecordEnd(bool goOn);

void FileRecordEnd(bool goOn) {
    ProgramState& st = State();
    if (st.file.stored) {
        StoredRecordEnd(goOn);
        return;
    }
    const size_t line = static_cast<size_t>(st.file.record);
    FileStep(FileRecordAnswerBack);
    st.file.record = -1;
    ClearRequestLineRecords();
    if (line < st.file.input.lines.size()) {
        const ProgramState::Answered a = st.RecordEnd(line);
        // Only a record that went to the host must be on disk before the
        // run goes on; a record answered without it is written with the
        // next one that does, or at the end of the file, and a run killed
        // before that answers it again, as nothing of it was sent.
        if ((a.handedOver || !goOn) && st.CopyStage()) FileStep(FileRecordAnswered);
        if (st.ReceiptStage(a, goOn)) st.StopFileRun(true);
    }
    // A record of the file is a request of its own.
    EndServedRequest();
    st.EndOfRecord(goOn);
}

ProgramState::Answered ProgramState::RecordEnd(size_t line) {
    Answered a;
    a.approved = AnswerApproves(ProcFetch(AnswerFlag));
    std::string text = ProcFetch(AnswerText);
    if (text.empty()) text = ProcFetch(ResponseText);
    WriteLog("Input record answered:" + NumToText(static_cast<int32_t>(line + 1)) + " " +
             (a.approved ? "Y" : "N"));
    a.handedOver = InputLineStatus(file.input, line) == kInputHandedOver;
    file.input.lines[line] = AnsweredLine(a.approved ? kInputApproved : kInputRefused, text);
    file.unwritten = classes.copyFlag != 0;
    return a;
}

bool ProgramState::CopyStage() {
    if (!classes.copyFlag || WriteInputFile()) return true;
    // The answer could not be kept: the run stops here rather than serve
    // records whose answers it cannot write.
    StopFileRun(false);
    return false;
}

bool ProgramState::ReceiptStage(const Answered& a, bool goOn) {
    // A clerk who stops the receipts or escapes from the answer ends the
    // run: the records not yet served stay in the input as they are.
    const int32_t route = a.handedOver && goOn && classes.batchInput != 0
                              ? RecordAnswerDialogue(a.approved)
                              : RouteAnswered;
    bool escape = false;
    return route == RouteEscape ||
           (route == RouteReentry && ReceiptPrompt(classes.multiRecord, escape) == -1);
}

void ProgramState::StopFileRun(bool keepAnswers) {
    if (keepAnswers && file.unwritten) WriteInputFile();
    file.fileState = -1;
    file.input = InputFile();
    classes.batchInput = 0;
    ProcStoreNum(-1, RunMode);
}

void ProgramState::EndOfRecord(bool goOn) {
    ProcStore(std::string(), ResponseText);
    NoteProgramProgress();
    if (!goOn) return;
    ResetTransaction();
    Prepend("1T");
    Leave();
}

void ProgramState::EndOfInputFile(int32_t& start) {
    if (file.unwritten) WriteInputFile();
    WriteLog("Input file served:" + file.input.path);
    file.input = InputFile();
    file.fileState = -1;
    file.attempts = 0;
    Abort(start);
}

// ---- The stages --------------------------------------------------------------

// The transaction code of the MENU entry that made the console's direct
// request (characters 3 and 4 of its text); empty when the menu made none
// or the entry names no code of the codes table.
std::string ConsoleRequestCode() {
    int32_t row = 0, column = 0;
    if (!TakeDirectRequestEntry(row, column)) return std::string();
    int32_t mode = kMenuMessageNone;
    const std::string code = TrimRightText(MidText(MenuText(mode, row, column), 3, 2));
    const std::string table = ProcFetch(TxCodeTable);
    for (size_t at = 0; TextLength(code) == 2 && at + 1 < table.size(); at += 4)
        if (table.compare(at, 2, code) == 0) return code;
    return std::string();
}

// Stage 4: the next request.
void NextRequest(int32_t& start) {
    ProgramState& st = State();
    st.pending = -1;
    ProcStoreNum(0, SettleFlag);
    const int32_t run = ProcFetchNum(RunMode);
    if (run != 'D' && run != 'd' && st.classes.batchInput == 0) {
        if (ProcFetchNum(RequestSource) != 0 || ProcFetchNum(FinishRequestFlag) != 0 ||
            ProcFetchNum(kSlotNoAnswerFinish) != 0) {
            FinishRequest();
            return;
        }
        // The console's direct request is answered: the run ends there, as
        // the console's exit does, rather than going round the loop with
        // nothing left to serve.
        if (run == 'x') {
            ConsoleExit();
            return;
        }
        // The console: back to the operation menu, in the loop's next pass,
        // so that a console choosing run after run (automatic entry never
        // stops choosing) goes round the loop instead of deeper into this
        // program.
        st.entry = -std::abs(st.entry);
        Prepend("1 ");
        Leave();
        return;
    }
    if (st.classes.batchInput != 0) {
        NextFileRecord(start);
        return;
    }
    if (ProcFetchNum(RequestSource) == 0 && ProcFetchNum(FinishRequestFlag) == 0) {
        // A direct request on the console is the transaction of the entry
        // of a menu of one, entered on the console from an empty form.
        // Nothing else is a console request here: no request file of the
        // console's directory is served, and the fields a file run left
        // behind are no request.
        const std::string code = ConsoleRequestCode();
        if (code.empty()) {
            WriteLog("Console request not served");
            ConsoleExit();
            return;
        }
        ClearFieldSlots();
        ProcStore(code, RequestText);
        WriteLog("Console request: " + code);
    }
    ServeRequest(start, false);
}

// Stage 4 after a request is in the slots: the code, the form, the check
// step and the hand-over (a library request or a record of an input file).
void ServeRequest(int32_t& start, bool fileRecord) {
    ProgramState& st = State();
    ProcStore(std::string(), ResponseText);
    ProcStore(ProcFetch(kSlotRequestFile), kSlotAnswerFile);
    ProcStore(std::string(), TxnStatus);
    st.savedMenuPosition = ProcFetchNum(MenuPositionSaved);
    st.code = ProcFetch(RequestText);
    // No card of an earlier request holds this one's pre-dial back.
    ProcStoreNum(0, kSlotCardNoPreDial);
    if (SetupReader read = RegisteredSetupReader()) {
        std::string reread = "X";
        read(reread);
        if (LeftText(reread, 1) == "\"") {
            ErrorExit(kMsgInvalidRequest, 0);
            return;
        }
    }
    if (st.code != "X" && MidText(st.code, 2, 1) == "~") {
        const int32_t first = CharCodeAt(st.code, 1);
        ProcStoreNum(first == 'C' ? 4 : first == 'D' ? 5 : first == 'G' ? 6 : 3, MerchantIndex);
        Prepend("CS1P");
        Leave();
        return;
    }
    // A record of an input file keeps the run's mode letter.
    if (!fileRecord)
        ProcStoreNum('x', RunMode);
    else
        st.file.run = ProcFetchNum(RunMode);
    int32_t row = 0, column = 0;
    if (LookupTransactionCode(row, column, st.code) == 0) {
        ProcStore(MessageText(kMsgInvalidRequest), HostRecord);
        RefusalAnswer(start);
        return;
    }
    ProcStoreNum(row, MenuRow);
    ProcStoreNum(column, MenuColumn);
    int32_t mode = 0;
    Showf(mode);
    const int32_t expiry = ProcFetchNum(ExpiryField);
    if (expiry >= 0 && ProcFetchNum(kSlotExpirySwap) == -2 && TextLength(GetField(expiry)) >= 4) {
        const std::string e = GetField(expiry);
        PutField(MidText(e, 3, 2) + LeftText(e, 2) + MidTextFrom(e, 5), expiry);
    }
    ProcStoreNum(row, MenuRowCurrent);

    // Line records on a form without a card are refused before the check
    // step stores anything of the request.
    if (ProcFetchNum(AccountField) < 0) {
        if (const int32_t refusal = CheckRequestLineRecords(false)) {
            ErrorExit(refusal, 0);
            return;
        }
    }

    // Stage 5: the check step.
    CheckAndEnter(start, fileRecord);
}

// The check step, and the console's entry of what a request still lacks.
void CheckAndEnter(int32_t& start, bool fileRecord) {
    ProgramState& st = State();
    st.shared = CheckShared();
    TransactionCheck(st.shared);
    EnterItemsOnConsole(st.shared);
    if (FollowItemLoop(start, TakeConsoleEntryNext())) return;
    AfterEntry(start, fileRecord);
}

// An ending of the console's item loop that is a step of the program's own;
// false when the check step's route stands.
bool FollowItemLoop(int32_t& start, const ItemLoopOutcome& next) {
    switch (next.next) {
        case ItemNextLeave:
            Prepend(next.prepend);
            if (next.clearPending) State().pending = 0;
            Leave();
            return true;
        case ItemNextCmEditDone:
        case ItemNextCmEditNotDone:
            Leave();
            return true;
        case ItemNextConsoleExit:
            ConsoleExit();
            return true;
        case ItemNextLastStep:
            LastStep();
            return true;
        case ItemNextNewTransaction:
            NewTransaction(start);
            return true;
        default:
            return false;
    }
}

// After the check step and the entry: the route, the confirmation, the PIN
// pad and the hand-over.
void AfterEntry(int32_t& start, bool fileRecord) {
    ProgramState& st = State();
    const bool held = st.shared.stepRoute == RouteAuthorize && TakesHeldRecords();
    if (const int32_t refusal = CheckRequestLineRecords(held)) {
        ErrorExit(refusal, 0);
        return;
    }
    switch (st.shared.stepRoute) {
        case RouteTable:
            TableRequest(start);
            return;
        case RouteAnswered:
            // A request the check step approved itself (a stored
            // transaction updated, a line-item record appended) is answered
            // as approved with the step's message.
            if (st.shared.approvedFlag == -1 && !ProcFetch(ResponseText).empty()) {
                ProcStore("Y", AnswerFlag);
                ProcStore(ProcFetch(ResponseText), AnswerText);
            }
            [[fallthrough]];
        case RouteRefusedStatus:
        case RouteEscape:
            if (ProcFetch(ResponseText).empty())
                ProcStore(MessageText(kMsgInvalidRequest), ResponseText);
            // A request the check step refused is answered with the step's
            // own message, whatever a processor call on the way left in the
            // answer slots.
            if (ProcFetch(AnswerFlag) != "Y") {
                ProcStore(std::string(), AnswerFlag);
                ProcStore(std::string(), AnswerText);
            }
            FinishRequest();
            return;
        case RouteAuthorize:
            break;
        default:
            // The request still needs entry, which a library request cannot
            // give.
            ErrorExit(kMsgInvalidRequest, 0);
            return;
    }
    FormAmountTotal();
    // The confirmation: the "CMy" value (the yes letter when the form has
    // none) must be the yes letter, and for the codes that close or send
    // whole batches request field 0 must be it too. Otherwise the request is
    // aborted, without an answer text of its own.
    const std::string yes = ProcFetch(YesLetter);
    if (TagValueOrDefault("CMy", yes) != yes ||
        (IsConfirmedCode(ProcFetch(RequestText)) && GetField(0) != yes)) {
        WriteLog("Not confirmed: " + ProcFetch(RequestText));
        Abort(start);
        return;
    }
    // A line-item sale is held together with its line records.
    if (held) {
        if (fileRecord) st.file.held = true;
        if (const int32_t refusal = CollectHeldRecords()) {
            ErrorExit(refusal, 0);
            return;
        }
    }
    if (fileRecord && !EntryConfirmed(st.shared)) {
        ProcStore(std::string(), AnswerFlag);
        ProcStore(std::string(), AnswerText);
        FinishRequest();
        return;
    }
    if (!CardOnPinPad(start)) return;
    // Hand-over.
    if (ProcFetchNum(PaymentType) == Payment::Debit &&
        ProcFetchNum(TxnType) == TxnKind::VoidOrForce && !FindReferredTransaction()) {
        ErrorExit(kMsgNotFound, 0);
        return;
    }
    if (fileRecord && st.file.stored) {
        if (!NoteFollowUp(st.file.storedPath, st.file.storedRecord)) {
            st.file.record = -1;
            st.file.stored = false;
            ErrorExit(kMsgNotFound, 0);
            return;
        }
        FileStep(FileRecordHandedOver);
    } else if (fileRecord) {
        // The record is marked in its file before it reaches the host; a
        // file that cannot be marked ends the run before anything is sent.
        std::string& line = st.file.input.lines[static_cast<size_t>(st.file.record)];
        const std::string before = line;
        line = HandedOverLine(before);
        st.file.repeatTrace = HandedOverTrace(line);
        if (st.classes.copyFlag && !WriteInputFile()) {
            line = before;
            st.file.record = -1;
            ClearRequestLineRecords();
            ErrorExit(kMsgNotFound, 0);
            return;
        }
        FileStep(FileRecordHandedOver);
    }
    std::string idle;
    PADSEND(idle, kPadSendCommand);
    ProcStoreNum(0, AuthorizeOKStore);
    st.pending = 0;
    // The routing program takes it on: to the host, a report or a store.
    // A pre-dial that the items asked for opens the host line first.
    Prepend("2 ");
    if (TakePreDial()) Prepend("CS");
    Leave();
}

// Stage 3: housekeeping before the next request. A console or file-driven
// run first lets program "C" send what waits for the host, between
// transactions only.
void IdleStage(int32_t& start) {
    ProgramState& st = State();
    if (st.pending == 0 && ProcFetchNum(RequestSource) != 2 &&
        ProcFetchNum(RequestInterfaceMode) != 9) {
        const int32_t ends = ProcFetchNum(kSlotAnswerEnds);
        if (ends <= 0 || ends == 3) {
            Prepend("CE1E");
            Leave();
            return;
        }
    }
    NextRequest(start);
}

// Stage 2: a new transaction. No receipt of it may show an earlier
// customer's signature.
void NewTransaction(int32_t& start) {
    ResetTransaction();
    IdleStage(start);
}

void ResetTransaction() {
    ProgramState& st = State();
    ClearKeptSignature();
    const int32_t run = ProcFetchNum(RunMode);
    ProcStoreNum(run == 'c' ? 3 : 1, PaymentType);
    ProcStore(TodayDate(), TxnDate);
    ProcStore(TimeText(), TxnTime);
    ProcStoreNum(0, PurchaseCardFlag);
    st.approval = 0;
    // A library request never runs from an input file: its run mode is
    // "D", "x" or the "n" of a table request, whose classes are not those of
    // a console run.
    st.classes = ProcFetchNum(RequestSource) == 0 ? ClassesOf(run) : RunClasses();
    ProcStoreNum(st.classes.fileDriven, FileDrivenFlag);
    StartHeldRecordFile();
}

// Stage 1: outside a library request the operation menu chooses the run.
void Start(int32_t& start) {
    ProgramState& st = State();
    const int32_t run = ProcFetchNum(RunMode);
    // A request of the calling program never enters the menu, whatever run
    // mode a program before left in slot 224: it is answered as it always
    // was.
    if (run != 'D' && run != 'x' && ProcFetchNum(RequestSource) == 0) {
        ProcStore(st.queue, PGMS);
        OperationMenu(st.entry, st.highlight);
        const std::string after = ProcFetch(PGMS);
        if (after != st.queue) {
            st.queue = after;
            Leave();
            return;
        }
        if (st.entry < 0) {
            st.entry = -st.entry;
            ConsoleExit();
            return;
        }
        if (st.highlight < 0) {
            st.highlight = -st.highlight;
            LastStep();
            return;
        }
    }
    NewTransaction(start);
}

}  // namespace

void TransactionProgram(int32_t& start) {
    ProgramState& st = State();
    st.queue = ProcFetch(PGMS);
    const int32_t option = ProcFetchNum(ProgramOption);
    switch (option) {
        case 'S':
            // The console's item entry goes on after the program sent.
            ResumeConsoleItems(st.shared);
            if (FollowItemLoop(start, TakeConsoleEntryNext())) return;
            AfterEntry(start, FileRecordInHand());
            return;
        case 'X':
            // The edit of a stored transaction's "CMx" field.
            if (!FollowItemLoop(start, RunCmEdit(st.shared))) Leave();
            return;
        case 'A':
            RefusalAnswer(start);
            return;
        case 'P':
            ProcStoreNum(-1, kSlotOptionPFlag);
            ProcStoreNum(0, RunMode);
            ErrorExit(kMsgOptionP, -1);
            return;
        case 'E':
        case 'T':
        case 'B':
            // Back from authorization: a record of a file-driven run is
            // answered into its line, a library request is finished.
            if (FileRecordInHand()) {
                FileRecordEnd(true);
                return;
            }
            // Between the records of a file run, the idle stage.
            if (option == 'T' && st.classes.batchInput != 0) {
                IdleStage(start);
                return;
            }
            NextRequest(start);
            return;
        default:
            // A program that finishes its work without handing an option
            // back (the settlement of an "ST" record) leaves the queue empty,
            // and the loop comes back here as at a start. The record in hand
            // went out and is answered into its line like any other, in the
            // run it belongs to: left marked as handed over, the next run
            // would find no stored record standing for it and send it again.
            if (FileRecordInHand()) {
                if (ProcFetchNum(RunMode) != st.file.run) {
                    WriteLog("Run mode put back after " + ProcFetch(RequestText));
                    ProcStoreNum(st.file.run, RunMode);
                }
                FileRecordEnd(true);
                return;
            }
            break;
    }
    Start(start);
}

void SetFileRunStepHook(FileRunStepHook hook) { State().stepHook = hook; }

bool NoteRecordTrace(const std::string& trace) {
    ProgramState& st = State();
    if (trace.empty() || !FileRecordInHand() || st.file.stored || !st.classes.copyFlag) return true;
    std::string& line = st.file.input.lines[static_cast<size_t>(st.file.record)];
    BatchValues values;
    if (!ParseBatchLine(line, values) || HandedOverTrace(values) == trace ||
        values.size() != static_cast<size_t>(kBatchRecordValues) ||
        values[static_cast<size_t>(kBatchMainValues) + 3] != kInputHandedOver)
        return true;
    const std::string before = line;
    values[kHandedOverTrace] = trace;
    line = JoinBatchValues(values);
    if (WriteInputFile()) return true;
    WriteLog("Trace of the record not kept, its message not sent:" + st.file.input.path);
    line = before;
    return false;
}

bool RecordRepeatedByRun() {
    const ProgramState& st = State();
    return FileRecordInHand() && !st.file.stored && st.classes.copyFlag;
}

std::string TakeRecordRepeatTrace() {
    ProgramState& st = State();
    std::string trace;
    if (FileRecordInHand()) trace.swap(st.file.repeatTrace);
    st.file.repeatTrace.clear();
    return trace;
}

NVX_REGISTER_TRANSACTION_PROGRAM(TransactionProgram);

namespace {

void ClassifyRequestForm() {
    int32_t mode = -3;
    Showf(mode);
}

std::string RequestMenuText() {
    int32_t m = kMenuMessageNone;
    return MenuText(m, ProcFetchNum(MenuRow), ProcFetchNum(MenuColumn));
}

// The services this program gives the rest of the engine are installed when
// the library loads: the card-data parser of the expiry check and of
// receipts, the form classification of the request log and of restored
// requests, and the form rebuild of requests taken back from the saved
// stack.
struct ProgramServices {
    ProgramServices() {
        InstallSwipeParser(&ParseSwipe);
        ReceiptServices receipts = GetReceiptServices();
        receipts.parseSwipe = &ParseSwipe;
        SetReceiptServices(receipts);
        SavedRequestHooks saved = GetSavedRequestHooks();
        saved.rebuildForm = &ClassifyRequestForm;
        SetSavedRequestHooks(saved);
        RequestLogHooks log;
        log.classify = &ClassifyRequestForm;
        log.menuText = &RequestMenuText;
        SetRequestLogHooks(log);
    }
};
const ProgramServices kProgramServices;

}  // namespace

}  // namespace nvx
