#include "txn/transaction_program.h"

#include <string>

#include "batch/batch.h"
#include "core/clock_services.h"
#include "core/codes_menu_tables.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/program_entries.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "txn/batch_append.h"
#include "txn/card_parse.h"
#include "txn/check_step.h"
#include "txn/entry_helpers.h"
#include "txn/held_records.h"
#include "txn/item_entry.h"
#include "txn/op_data_file.h"
#include "txn/pad_card_step.h"
#include "txn/receipt_builder.h"
#include "txn/receipt_printing.h"
#include "txn/saved_requests.h"
#include "txn/showf.h"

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

struct ProgramState {
    std::string queue;
    std::string code;
    int32_t pending = 0;
    int32_t approval = 0;
    int32_t savedMenuPosition = 0;
    CheckShared shared;
    void reset() { *this = ProgramState(); }
};

ProgramState& State() {
    static ProgramState s;
    return s;
}
void ResetTransactionProgram() { State().reset(); }
NVX_REGISTER_RESET(ResetTransactionProgram);

void Prepend(const std::string& steps) { State().queue = steps + State().queue; }

void Leave() { ProcStore(State().queue, PGMS); }

// Stage 6: the answer is formed and the request ends.
void FinishRequest() {
    ProgramState& st = State();
    ProcStoreNum(st.savedMenuPosition, MenuPositionSaved);
    // The answer writer forms a flag that nothing set yet from the response
    // and writes the answer file when one is named.
    int32_t ok = ProcFetchNum(AuthorizeOKStore);
    WriteAnswer(ok, 0);
    ProcStore(std::string(), ResponseText);
    if (ProcFetchNum(RequestInterfaceMode) == 9 ||
        (ProcFetchNum(RequestSource) == 0 && ProcFetchNum(kSlotNoAnswerFinish) == 0)) {
        if (LeftText(st.queue, 2) != "m ") Prepend("P ");
        st.pending = 0;
        Leave();
        return;
    }
    Prepend(ProcFetchNum(RequestSource) == 2 && ProcFetchNum(kSlotAnswerEnds) > 0 ? "u " : "U ");
    Leave();
}

// Codes that run only with the yes letter in request field 0.
bool IsConfirmedCode(const std::string& code) {
    static const char* const kCodes[] = {"BC", "FR", "FT", "GS", "IC", "RE", "SB", "SD", "SO", "UU"};
    for (const char* c : kCodes)
        if (code == c) return true;
    return false;
}

// Stage 8: the request ends without an answer text of its own.
void Abort() {
    ProcStoreNum(-1, RunMode);
    ProcStore(std::string(), AnswerFlag);
    ProcStore(std::string(), AnswerText);
    ProcStore(std::string(), ResponseText);
    ProcStoreNum(0, AuthorizeOKStore);
    FinishRequest();
}

void ErrorExit(int32_t msg, int32_t approval) {
    ProcStoreNum(approval, AuthorizeOKStore);
    ProcStore(MessageText(msg), ResponseText);
    ProcStore(std::string(), AnswerText);
    ProcStore(std::string(), AnswerFlag);
    FinishRequest();
}

void RefusalAnswer() {
    ProcStore(ProcFetch(HostRecord), AnswerText);
    ProcStore("N", AnswerFlag);
    FinishRequest();
}

// The customer's part on the PIN pad (card, PIN, amount confirmed); false
// when it failed and the request has been answered.
bool CardOnPinPad() {
    if (!CardTakenOnPad(ProcFetch(RequestText))) return true;
    int32_t result = 0;
    PadCardEntry(result);
    if (result == 0) return true;
    ProcStoreNum(0, AuthorizeOKStore);
    ProcStore("ABORT", AnswerText);
    ProcStore("N", AnswerFlag);
    ProcStore("ABORT", ResponseText);
    if (ProcFetchNum(ShownFieldLimit) == 0) {
        Abort();
    } else if (ProcFetchNum(ConsoleMode) == 0 || result == 1) {
        FinishRequest();
    } else if (result == 2) {
        RefusalAnswer();
    } else if (result == 3) {
        ProcStore(MessageText(kMsgPadCancelled), HostRecord);
        ProcStoreNum(-1, AccountField);
        RefusalAnswer();
    } else {
        return true;
    }
    return false;
}

// Stage 4 of a library request's first pass.
void NextRequest(int32_t& start) {
    ProgramState& st = State();
    st.pending = -1;
    ProcStoreNum(0, SettleFlag);
    const int32_t run = ProcFetchNum(RunMode);
    if (run != 'D' && run != 'd') {
        FinishRequest();
        return;
    }
    ProcStore(std::string(), ResponseText);
    ProcStore(ProcFetch(kSlotRequestFile), kSlotAnswerFile);
    ProcStore(std::string(), TxnStatus);
    st.savedMenuPosition = ProcFetchNum(MenuPositionSaved);
    st.code = ProcFetch(RequestText);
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
    ProcStoreNum('x', RunMode);
    int32_t row = 0, column = 0;
    if (LookupTransactionCode(row, column, st.code) == 0) {
        ProcStore(MessageText(kMsgInvalidRequest), HostRecord);
        RefusalAnswer();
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
    st.shared = CheckShared();
    TransactionCheck(st.shared);
    const bool held = st.shared.stepRoute == RouteAuthorize && TakesHeldRecords();
    if (const int32_t refusal = CheckRequestLineRecords(held)) {
        ErrorExit(refusal, 0);
        return;
    }
    switch (st.shared.stepRoute) {
        case RouteTable: {
            // A table request: its form is built from the request parked
            // here, and a new transaction starts.
            ProcStoreNum('n', RunMode);
            std::string tag = kContextTagTable;
            int32_t park = 0;
            SaveRequestContext(tag, park);
            TransactionProgram(start);
            return;
        }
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
            if (ProcFetch(ResponseText).empty()) ProcStore(MessageText(kMsgInvalidRequest), ResponseText);
            // A request the check step refused is answered with the step's
            // own message, whatever a processor call on the way left in the
            // answer slots.
            if (ProcFetch(AnswerFlag) != "Y") {
                ProcStore(std::string(), AnswerFlag);
                ProcStore(std::string(), AnswerText);
            }
            FinishRequest();
            return;
        case RouteAuthorize: break;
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
        Abort();
        return;
    }
    // A line-item sale is held together with its line records.
    if (held) {
        if (const int32_t refusal = CollectHeldRecords()) {
            ErrorExit(refusal, 0);
            return;
        }
    }
    if (!CardOnPinPad()) return;
    // Hand-over.
    if (ProcFetchNum(PaymentType) == 2 && ProcFetchNum(TxnType) == 5 && !FindReferredTransaction()) {
        ErrorExit(kMsgNotFound, 0);
        return;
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

}  // namespace

void TransactionProgram(int32_t& start) {
    ProgramState& st = State();
    st.queue = ProcFetch(PGMS);
    const int32_t option = ProcFetchNum(ProgramOption);
    switch (option) {
        case 'A': RefusalAnswer(); return;
        case 'P':
            ProcStoreNum(-1, kSlotOptionPFlag);
            ProcStoreNum(0, RunMode);
            ErrorExit(kMsgOptionP, -1);
            return;
        case 'E':
        case 'T':
        case 'B':
            NextRequest(start);
            return;
        default: break;
    }
    // Stage 2: a new transaction. No receipt of it may show an earlier
    // customer's signature.
    ClearKeptSignature();
    ProcStoreNum(ProcFetchNum(RunMode) == 'c' ? 3 : 1, PaymentType);
    ProcStore(TodayDate(), TxnDate);
    ProcStore(TimeText(), TxnTime);
    ProcStoreNum(0, PurchaseCardFlag);
    st.approval = 0;
    ProcStoreNum(0, FileDrivenFlag);
    StartHeldRecordFile();
    NextRequest(start);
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
