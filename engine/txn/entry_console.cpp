#include "txn/entry_console.h"

#include "batch/batch.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/help_screen.h"
#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/check_step.h"
#include "txn/entry_helpers.h"
#include "txn/item_entry.h"
#include "txn/record_selection.h"
#include "txn/showf.h"

namespace nvx {

namespace {
constexpr int32_t kMsgCancelled = 106;
constexpr int32_t kMsgRefusedForce = 609;
constexpr int32_t kMsgCallForce = 104;
constexpr int32_t kMaxLineItemLevel = 2;
constexpr const char* kEditCode = "TU";
constexpr const char* kForceCode = "C5";

// The console entry of the current request: the code its item entry
// started with, where the loop stood when it ended, the "CMx" edit and the
// answer re-entry, and the ending the program has still to follow.
struct ConsoleEntryState {
    std::string startCode;
    int32_t item = 0;
    bool cmEdit = false;
    std::string cmCode;
    std::string cmRequest;
    int32_t reentry = 0;
    bool reentryArmed = false;  // the refusal's re-entry is the next entry
    int32_t reentryItem = -1;
    int32_t lastStatus = 0;  // how the last loop ended
    ItemLoopOutcome next;
    void reset() { *this = ConsoleEntryState{}; }
};

ConsoleEntryState& State() {
    static ConsoleEntryState s;
    return s;
}
void ResetConsoleEntry() { State().reset(); }
NVX_REGISTER_RESET(ResetConsoleEntry);

// Where the item entry starts: the "CMx" field of a running edit stays; an
// answer re-entry starts where the refusal put it, with the approval code
// of the processor's answer in its field; otherwise the first entry field.
int32_t StartItem() {
    ConsoleEntryState& st = State();
    if (st.cmEdit) return st.item;
    st.startCode = ProcFetch(RequestText);
    // A re-entry is the entry that follows the refusal, and only that one.
    if (!st.reentryArmed) st.reentry = 0;
    st.reentryArmed = false;
    if (st.reentry != 0) {
        std::string answer, ps2000;
        int32_t outcome = 0;
        BankMessage(answer, outcome, ps2000);
        const int32_t approval = ProcFetchNum(ApprovalCodeField);
        if (approval >= 0) PutField(LeftText(answer, 6), approval);
        const int32_t item = st.reentryItem;
        st.reentryItem = -1;
        if (item >= 0) return item;
    }
    const int32_t first = ProcFetchNum(FirstEntryField);
    return first < 0 ? 0 : first;
}

// The clerk left the entry: the request is answered as cancelled by the
// operator, never as anything the host gave.
void AnswerCancelled(CheckShared& s) {
    ProcStore(std::string(), AnswerText);
    ProcStore(std::string(), AnswerFlag);
    ProcStoreNum(0, AuthorizeOKStore);
    ProcStore(MessageText(kMsgCancelled), ResponseText);
    s.stepRoute = RouteEscape;
}

// The code the edit started from comes back and the form is rebuilt.
void EndCmEdit() {
    ConsoleEntryState& st = State();
    if (ProcFetch(RequestText) == kEditCode) ProcStore(st.cmRequest, RequestText);
    st.startCode = st.cmCode;
    st.cmEdit = false;
    int32_t mode = -3;
    Showf(mode);
}

// The loop's ending as the check step's route, where the route says it;
// every other ending is kept for the program.
void RouteEnding(CheckShared& s, int32_t status) {
    WriteLog("Console entry ended:" + NumToText(status));
    State().lastStatus = status;
    switch (status) {
        case ConsoleItemGoOn:
        case ConsoleItemCheckAgain:
            TransactionCheck(s);
            return;
        case ConsoleItemNoKey:
            // The keys ran out before the items were in: the request stays
            // as nobody could have entered it.
            return;
        case ConsoleItemPadSwipe:
            // The clerk left the entry for a swipe asked of the PIN pad,
            // which this run does not wait for.
            AnswerCancelled(s);
            return;
        default:
            break;
    }
    const ItemLoopOutcome out = ItemResultOutcome(status);
    if (out.next == ItemNextCheck || out.next == ItemNextIdle) {
        // A record kept for the records after it is judged again itself and
        // goes on to the host; the run's next record follows its answer.
        // The run stays file-driven: a record of an input file is a
        // transaction of its own, and taken as the selection of a run over
        // several records it would be neither sent nor answered in its line.
        TransactionCheck(s);
        return;
    }
    State().next = out;
    if (out.next == ItemNextAbort || out.next == ItemNextStoredRecord ||
        out.next == ItemNextHeldRecords) {
        // These stages of the run are not taken from the console's entry:
        // putting a stored record back as it was belongs to a run over
        // several records of one selection, which no run started here is,
        // and a sale's line records come with it and are held at its
        // hand-over, never typed one by one. The record in hand is
        // cancelled.
        AnswerCancelled(s);
    }
}

void RunEntry(CheckShared& s, int32_t item) {
    State().item = item;
    const int32_t status = ConsoleItemLoopFrom(State().item, s.vatFieldIndex);
    RouteEnding(s, status);
}

}  // namespace

ItemLoopOutcome ItemResultOutcome(int32_t result) {
    ConsoleEntryState& st = State();
    ItemLoopOutcome out;
    switch (result) {
        case 1:
            out.next = ItemNextCheck;
            break;
        case 2:
            out.next = ItemNextAbort;
            break;
        case 3:
            // The record entered is kept whole for the records that follow
            // it: the run goes on as a multi-record run from its first code
            // (the program drops its file-driven flag with its classes).
            for (int32_t n = 0; n < kImagedFields; ++n) ProcStore(GetField(n), SavedField0 + n);
            ShowPromptLine(std::string());
            if (!st.startCode.empty()) ProcStore(st.startCode, RequestText);
            out.multiRecord = true;
            out.next = ItemNextIdle;
            break;
        case 4:
            out.next = ItemNextStoredRecord;
            break;
        case 5:
            out.next = ItemNextLastStep;
            break;
        case 6:
            out.next = ItemNextHeldRecords;
            break;
        case 7:
            out.next = ItemNextConsoleExit;
            break;
        case 8:
            // The pre-dial: the host line is opened, then the loop goes on.
            out.prepend = "CS1S";
            out.clearPending = true;
            out.next = ItemNextLeave;
            break;
        case 9:
            out.next = ItemNextLeave;
            break;
        case 10:
            out.prepend = "CE1S";
            out.next = ItemNextLeave;
            break;
        case 11:
            if (st.cmEdit) {
                PutField(std::string(), st.item);
                CompleteCmEdit();
                out.next = ItemNextCmEditDone;
                break;
            }
            if (st.reentry == 0 && !st.startCode.empty()) ProcStore(st.startCode, RequestText);
            st.reentry = 0;
            st.reentryArmed = false;
            st.reentryItem = -1;
            out.next = ItemNextNewTransaction;
            break;
        default:
            break;
    }
    return out;
}

ItemLoopOutcome TakeConsoleEntryNext() {
    const ItemLoopOutcome out = State().next;
    State().next = ItemLoopOutcome();
    return out;
}

void EnterItemsOnConsole(CheckShared& s) {
    State().next = ItemLoopOutcome();
    if (s.stepRoute != RouteNeedsEntry || ProcFetchNum(RequestSource) != 0 || !ConsoleCanAnswer())
        return;
    RunEntry(s, StartItem());
}

void ResumeConsoleItems(CheckShared& s) {
    State().next = ItemLoopOutcome();
    if (ProcFetchNum(RequestSource) != 0 || !ConsoleCanAnswer()) return;
    s.stepRoute = RouteNeedsEntry;
    RunEntry(s, State().item);
}

ItemLoopOutcome RunCmEdit(CheckShared& s) {
    ConsoleEntryState& st = State();
    st.next = ItemLoopOutcome();
    ItemLoopOutcome leave;
    leave.next = ItemNextLeave;
    if (ProcFetchNum(RequestSource) != 0 || !ConsoleCanAnswer()) {
        WriteLog("CMx edit: nobody at the console");
        return leave;
    }
    if (!StartCmEdit()) {
        WriteLog("CMx edit: no field");
        return leave;
    }
    s.stepRoute = RouteNeedsEntry;
    RunEntry(s, st.item);
    ItemLoopOutcome next = TakeConsoleEntryNext();
    if (!st.cmEdit) return next;  // completed by result 11
    // Every item entered and the request not refused: the edit stands. (A
    // console request is judged complete only once entered, so the check
    // step may still ask for entry here.)
    const bool entered = st.lastStatus == ConsoleItemGoOn || st.lastStatus == ConsoleItemCheckAgain;
    if (next.next == ItemNextNone && entered && s.stepRoute != RouteRefusedStatus &&
        s.stepRoute != RouteEscape) {
        CompleteCmEdit();
        next.next = ItemNextCmEditDone;
        return next;
    }
    // Abandoned: nothing is updated, the request is as it was.
    WriteLog("CMx edit abandoned");
    EndCmEdit();
    return next.next == ItemNextNone ? leave : next;
}

bool StartCmEdit() {
    ConsoleEntryState& st = State();
    std::string tags = "CMxCMX";
    const int32_t field = FindTagValue(tags);
    if (field < 0) return false;
    std::string help = "CMx";
    HelpScreen(help);
    st.cmCode = st.startCode.empty() ? ProcFetch(RequestText) : st.startCode;
    st.cmRequest = ProcFetch(RequestText);
    st.startCode = kEditCode;
    ProcStore(kEditCode, RequestText);
    st.cmEdit = true;
    st.item = field;
    ShowEntryField(field, 0, 0, GetField(field));
    return true;
}

bool CmEditRunning() { return State().cmEdit; }

void CompleteCmEdit() {
    ConsoleEntryState& st = State();
    if (!st.cmEdit) return;
    WriteLog("CodeS$: " + st.startCode);
    // The stored transaction's line is rewritten with the edit: the search
    // leaves the rewrite beside its batch, which then takes it in place.
    ProcStore(std::string(), FileErrorText);
    int32_t rewrite = -1;
    FindBatchTransaction(rewrite, kEditCode);
    if (rewrite == 0)
        WriteLog("CMx edit: stored transaction not found");
    else if (!ProcFetch(FileErrorText).empty())
        WriteLog("CMx edit: stored transaction not updated " + ProcFetch(FileErrorText));
    else if (!CommitBatchWorkFile(std::string()))
        WriteLog("CMx edit: no rewrite put in place");
    EndCmEdit();
}

int32_t AnswerReentryState() { return State().reentry; }

RefusalOutcome ConsoleRefusal(int32_t entryFlag) {
    ConsoleEntryState& st = State();
    RefusalOutcome out;
    if (ProcFetchNum(RequestSource) != 0 || (ProcFetchNum(FinishRequestFlag) != 0 && entryFlag != 0))
        return out;
    std::string tags = "Apv";
    const int32_t approval = FindTagValue(tags);
    const bool hasApproval = approval >= 0;
    const int32_t items = ProcFetchNum(ShownFieldLimit);
    const int32_t run = ProcFetchNum(RunMode);
    const std::string answer = ProcFetch(AnswerText);
    if (items < 2 || (!hasApproval && RunModeIn(run, "OXYBCT")) ||
        (ProcFetchNum(PurchaseCardLevel) != 0 && ProcFetchNum(ForceRetry) == 0)) {
        ShowStatus(answer, 0, 0, 0);
        out.next = items >= 2 ? RefusalNewTransaction : RefusalAbort;
        return out;
    }
    if (!hasApproval) {
        const std::string response = ProcFetch(ResponseText);
        const int32_t type = ProcFetchNum(TxnType);
        const bool forceAnswer = FindText(response, MessageText(kMsgRefusedForce)) > 0 ||
                                 FindText(response, MessageText(kMsgCallForce)) > 0;
        if (forceAnswer && (type > 6 || type == 1 || type == 2) &&
            ProcFetchNum(ForceRetry) != 0 && FindText(ProcFetch(TxCodeTable), kForceCode) > 0) {
            ProcStoreNum(0, CardParseResult);
            ProcStore(kForceCode, RequestText);
            int32_t mode = -3;
            Showf(mode);
            st.reentry = -1;
            st.reentryArmed = true;
            st.reentryItem = -1;
            out.next = RefusalForce;
            return out;
        }
        // Nothing to re-enter: the answer stands.
        ShowStatus(answer, 0, 0, 0);
        out.next = RefusalNewTransaction;
        return out;
    }
    // The clerk types the approval code the host gave by voice; the
    // answer's response text stays as the host gave it.
    const int32_t type = ProcFetchNum(TxnType);
    out.rerun = type == 8 || type == 7;
    ShowStatus(answer, 0, 0, 0);
    int32_t last = items - 1;
    if (ProcFetchNum(PaymentType) == Payment::Debit) {
        ProcStoreNum(-1, AccountField);
        const int32_t count = ProcFetchNum(FieldCount);
        for (int32_t n = count; n < count + 5 && n < kRequestFieldCount; ++n)
            PutField(std::string(), n);
    }
    // The last item when it is the approval code; otherwise the last item
    // still to enter before the end of the entry fields. A line-item card
    // enters its account again.
    const int32_t level = ProcFetchNum(PurchaseCardLevel);
    const int32_t account = ProcFetchNum(AccountField);
    if ((level == kMaxLineItemLevel || level == -kMaxLineItemLevel) && account >= 0) {
        last = account;
    } else if (last != approval) {
        last = items;
        NextEntryItem(-1, 0, last);
    }
    st.reentry = -1;
    st.reentryArmed = true;
    st.reentryItem = last;
    out.item = last;
    out.next = RefusalReentry;
    return out;
}

}  // namespace nvx
