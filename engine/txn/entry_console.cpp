#include "txn/entry_console.h"

#include <string>
#include <utility>
#include <vector>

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
#include "txn/batch_search.h"
#include "txn/check_step.h"
#include "txn/entry_helpers.h"
#include "txn/item_entry.h"
#include "txn/record_selection.h"
#include "txn/showf.h"

namespace nvx {

namespace {
constexpr int32_t kMsgCancelled = 106;
constexpr int32_t kMsgNotFound = 168;
constexpr int32_t kMsgFileError = 146;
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
    int32_t cmField = -1;  // the field the edit enters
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

// The answer of a transaction whose "CMx" field is edited after its
// authorization: the edit changes that field and nothing the host answered.
struct KeptAnswer {
    int32_t approved = 0;
    std::vector<std::string> texts;
};
constexpr int32_t kAnswerTexts[] = {AnswerText, AnswerFlag, ResponseText, TxnStatus, HostRecord};

KeptAnswer KeepAnswer() {
    KeptAnswer k;
    k.approved = ProcFetchNum(AuthorizeOKStore);
    for (const int32_t slot : kAnswerTexts) k.texts.push_back(ProcFetch(slot));
    return k;
}

void PutAnswerBack(const KeptAnswer& k) {
    ProcStoreNum(k.approved, AuthorizeOKStore);
    for (size_t i = 0; i < k.texts.size(); ++i) ProcStore(k.texts[i], kAnswerTexts[i]);
}

// The code the edit started from comes back and the form is rebuilt.
void EndCmEdit() {
    ConsoleEntryState& st = State();
    if (ProcFetch(RequestText) == kEditCode) ProcStore(st.cmRequest, RequestText);
    st.startCode = st.cmCode;
    st.cmEdit = false;
    st.cmField = -1;
    int32_t mode = -3;
    Showf(mode);
}

// The loop's ending as the check step's route, where the route says it;
// every other ending is kept for the program.
void RouteEnding(CheckShared& s, int32_t status) {
    WriteLog("Console entry ended:" + NumToText(status));
    State().lastStatus = status;
    if (State().cmEdit) {
        // The edit of a transaction already authorized is judged by its own
        // field's checks, which the entry ran: the check step is not run on
        // it again (it would look up what the transaction refers to and
        // answer a refusal over the host's approval). Result 11 completes
        // it; how every other ending leaves it is for the edit to tell.
        if (status == ConsoleItemEscapeToEnd) State().next = ItemResultOutcome(status);
        return;
    }
    switch (status) {
        case ConsoleItemGoOn:
            // Every item was entered: the check step judges the request as
            // the complete request it now is.
            s.entered = true;
            TransactionCheck(s);
            return;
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
        // The end of a record's entry (3) keeps its fields as a selection,
        // which only the start of a run over stored records takes
        // (EnterRunSelection). A record of an input file entered to its end
        // is a transaction of its own: it is judged again and goes on to
        // the host, and the run's next record follows its answer. Taken as
        // a selection it would be neither sent nor answered in its line.
        if (out.multiRecord) WriteLog("Entered record sent itself");
        TransactionCheck(s);
        return;
    }
    State().next = out;
    if (out.next == ItemNextAbort || out.next == ItemNextStoredRecord ||
        out.next == ItemNextHeldRecords) {
        // These stages of the run are not taken from the console's entry of
        // a record: no item of a stored record is entered on the console (a
        // run over stored records takes a record up or leaves it as it is),
        // and a sale's line records come with it and are held at its
        // hand-over, never typed one by one. The record in hand is
        // cancelled.
        AnswerCancelled(s);
    }
}

// The item loop from item; an edit of a transaction already authorized
// opens no host line for it (the pre-dial would lead to a second
// hand-over), so its loop goes on where the pre-dial would stop it.
int32_t RunItems(CheckShared& s, int32_t item) {
    State().item = item;
    int32_t status = ConsoleItemLoopFrom(State().item, s.vatFieldIndex);
    while (State().cmEdit && status == ConsoleItemPreDial)
        status = ConsoleItemLoopFrom(State().item, s.vatFieldIndex);
    return status;
}

void RunEntry(CheckShared& s, int32_t item) { RouteEnding(s, RunItems(s, item)); }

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
            // The record entered is kept whole in the selection slots; the
            // code the entry started with comes back.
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
                out.next = CompleteCmEdit() ? ItemNextCmEditDone : ItemNextCmEditNotDone;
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
    if (s.stepRoute != RouteNeedsEntry || ProcFetchNum(RequestSource) != 0) return;
    // The keys typed ahead are this entry's only (a later entry of the
    // request, a re-entry after a refusal, starts without them); with them
    // the entry runs without a key source, as automatic entry has none.
    const std::string typedAhead = std::move(s.typeAheadText);
    s.typeAheadText.clear();
    const bool typing = !typedAhead.empty() && ProcFetchNum(ConsoleMode) != 0 &&
                        ProcFetchNum(ConsoleSuppressed) == 0;
    if (!typing && !ConsoleCanAnswer()) return;
    QueueConsoleKeys(typedAhead);
    RunEntry(s, StartItem());
}

void ResumeConsoleItems(CheckShared& s) {
    State().next = ItemLoopOutcome();
    if (ProcFetchNum(RequestSource) != 0 || !ConsoleCanAnswer()) return;
    s.stepRoute = RouteNeedsEntry;
    RunEntry(s, State().item);
}

RunSelection EnterRunSelection() {
    ConsoleEntryState& st = State();
    st.next = ItemLoopOutcome();
    if (ProcFetchNum(RequestSource) != 0 || !ConsoleCanAnswer()) return RunSelection::None;
    st.startCode = ProcFetch(RequestText);
    const int32_t first = ProcFetchNum(FirstEntryField);
    CheckShared s;
    s.vatFieldIndex = -1;
    QueueConsoleKeys(std::string());
    const int32_t status = RunItems(s, first < 0 ? 0 : first);
    WriteLog("Selection entry ended:" + NumToText(status));
    st.lastStatus = status;
    // The clerk's keys ran out before the selection was ended: nobody
    // chose one, as without the console.
    if (status == ConsoleItemNoKey) return RunSelection::None;
    // Ended with Tab or after the last field: the typed fields select.
    if (status == ConsoleItemFileEnd && ItemResultOutcome(status).multiRecord)
        return RunSelection::Taken;
    return RunSelection::Left;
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
    const KeptAnswer answer = KeepAnswer();
    if (!StartCmEdit()) {
        WriteLog("CMx edit: no field");
        return leave;
    }
    s.stepRoute = RouteNeedsEntry;
    QueueConsoleKeys(std::string());
    RunEntry(s, st.item);
    ItemLoopOutcome next = TakeConsoleEntryNext();
    if (st.cmEdit) {
        // Every item entered and passed: the edit stands.
        const bool entered = st.lastStatus == ConsoleItemGoOn ||
                             st.lastStatus == ConsoleItemCheckAgain ||
                             st.lastStatus == ConsoleItemFileEnd;
        if (entered) {
            next.next = CompleteCmEdit() ? ItemNextCmEditDone : ItemNextCmEditNotDone;
        } else {
            // Abandoned: nothing is updated, the request is as it was.
            WriteLog("CMx edit abandoned");
            EndCmEdit();
            // Only the program's own steps are followed; an ending that
            // would take the transaction anywhere else leaves the answer
            // step to go on.
            if (next.next != ItemNextLastStep && next.next != ItemNextConsoleExit) next = leave;
        }
    }
    PutAnswerBack(answer);
    return next;
}

bool StartCmEdit() {
    ConsoleEntryState& st = State();
    std::string tags = "CMxCMX";
    const int32_t field = FindTagValue(tags);
    if (field < 0) return false;
    std::string help = "CMx";
    HelpScreen(help);
    st.cmCode = ProcFetch(RequestText);
    st.cmRequest = ProcFetch(RequestText);
    st.startCode = kEditCode;
    ProcStore(kEditCode, RequestText);
    st.cmEdit = true;
    st.cmField = field;
    st.item = field;
    ShowEntryField(field, 0, 0, GetField(field));
    return true;
}

bool CmEditRunning() { return State().cmEdit; }

bool CompleteCmEdit() {
    ConsoleEntryState& st = State();
    if (!st.cmEdit) return false;
    WriteLog("CodeS$: " + st.startCode);
    // The stored transaction is the one this transaction stored: it is
    // found by its record key, and only the edited field is written.
    const StoredValueRewrite r =
        RewriteStoredValue(ProcFetch(BatchFileName), st.cmCode, ProcFetch(RecordKey), st.cmField,
                           GetField(st.cmField));
    EndCmEdit();
    if (r == StoredValueRewrite::Done) {
        WriteLog("CMx edit: stored transaction updated");
        return true;
    }
    const int32_t msg = r == StoredValueRewrite::NotFound ? kMsgNotFound : kMsgFileError;
    WriteLog(std::string("CMx edit not done: stored transaction ") +
             (r == StoredValueRewrite::NotFound ? "not found" : "not updated"));
    ShowStatus(MessageText(msg), -1, 0, 0);
    return false;
}

int32_t AnswerReentryState() { return State().reentry; }

namespace {

// The approval-code field of the form (tag "Apv"), -1 when none.
int32_t ApprovalField() {
    std::string tags = "Apv";
    return FindTagValue(tags);
}

// A refusal that is only shown: fewer than two items, no approval-code
// field in the modes that would need one, or a line-item card without the
// force retry.
bool RefusalOnlyShown(bool hasApproval) {
    return ProcFetchNum(ShownFieldLimit) < 2 ||
           (!hasApproval && RunModeIn(ProcFetchNum(RunMode), "OXYBCT")) ||
           (ProcFetchNum(PurchaseCardLevel) != 0 && ProcFetchNum(ForceRetry) == 0);
}

bool RerunType(int32_t type) {
    return type == TxnKind::Completion || type == TxnKind::AmountChange;
}

}  // namespace

bool RefusalReruns() {
    return ProcFetchNum(RequestSource) == 0 && RerunType(ProcFetchNum(TxnType)) &&
           ApprovalField() >= 0 && !RefusalOnlyShown(true);
}

RefusalOutcome ConsoleRefusal(int32_t entryFlag) {
    ConsoleEntryState& st = State();
    RefusalOutcome out;
    if (ProcFetchNum(RequestSource) != 0 || (ProcFetchNum(FinishRequestFlag) != 0 && entryFlag != 0))
        return out;
    const int32_t approval = ApprovalField();
    const bool hasApproval = approval >= 0;
    const int32_t items = ProcFetchNum(ShownFieldLimit);
    const std::string answer = ProcFetch(AnswerText);
    if (RefusalOnlyShown(hasApproval)) {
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
    out.rerun = RerunType(ProcFetchNum(TxnType));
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
