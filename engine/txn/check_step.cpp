#include "txn/check_step.h"

#include "batch/batch.h"
#include "batch/batch_rewrite.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/batch_append.h"
#include "txn/batch_line.h"
#include "txn/batch_summary.h"
#include "txn/card_parse.h"
#include "txn/entry_completion.h"
#include "txn/field_defaults.h"
#include "txn/item_entry.h"
#include "txn/item_validation.h"
#include "txn/showf.h"

namespace nvx {

namespace {
constexpr int32_t kMsgDebitOffline = 164;
constexpr int32_t kMsgInvalidRequest = 166;
constexpr int32_t kMsgNotFound = 168;
constexpr int32_t kMsgCardNotAccepted = 172;
constexpr int32_t kMsgFound = 129;
constexpr int32_t kMsgOk = 682;
constexpr int32_t kMsgFileError = 131;
constexpr int32_t kSlotOffline = 576;
constexpr int32_t kSlotHourly = 285;
constexpr int32_t kSlotConsoleDir = 248;

bool Listed(const std::string& list, const std::string& code) {
    return TextLength(code) == 2 && FindText(list, code) > 0;
}

// The step's answer when it decides the request itself: approved for the
// "found" and "OK" messages, refused with the message otherwise.
void Refuse(CheckShared& s, int32_t r) {
    s.approvedFlag = (r == -1 || r == kMsgFound || r == kMsgOk) ? -1 : 0;
    ProcStore(std::string(), AnswerText);
    ProcStore(std::string(), AnswerFlag);
    ProcStoreNum(s.approvedFlag, AuthorizeOKStore);
    if (r != -1) ProcStore(MessageText(r), ResponseText);
    s.stepRoute = RouteAnswered;
}

// Values beyond the form's fields. A debit form is followed by the card
// entry's fields (total, account, an empty one, track and PIN block, which a
// caller with its own PIN pad brings), a form of payment type 3 by the swipe;
// anything further never belongs to the form.
bool ExtraFields(int32_t fieldCount, int32_t payment) {
    const int32_t first = payment == Payment::Debit   ? fieldCount + 5
                          : payment == Payment::Check ? fieldCount + 1
                                                      : fieldCount;
    for (int32_t k = first < 0 ? 0 : first; k < kRequestFieldCount; ++k)
        if (!GetField(k).empty()) return true;
    return false;
}

// The open batch a line-item record joins: the one its sale was just stored
// in (the host exchange leaves it in slot 245), which for a card of another
// batch letter than the form's own entry (a MasterCard sale) is not the
// entry's batch; without a stored sale before it, the entry's own.
std::string LineItemBatch() {
    const std::string last = ProcFetch(BatchFileName);
    const std::string base = ProcFetch(BatchBase);
    if (!base.empty() && TextLength(last) == TextLength(base) + 5 &&
        LeftText(last, TextLength(base)) == base && RightText(last, 4) == ".000")
        return BatchDataPath(last);
    return OpenBatchOfMerchant();
}

}  // namespace

bool FindReferredTransaction() {
    const std::string code = ProcFetch(RequestText);
    int32_t flag = -1;
    FindBatchTransaction2(flag, code);
    if (flag != 0) return true;
    flag = -1;
    FindBatchTransaction(flag, code);
    return flag != 0;
}

void TransactionCheck(CheckShared& s) {
    s.stepRoute = RouteNeedsEntry;
    // The card data that came with the expiry (a swipe) is parsed first; a
    // swipe that cannot be read refuses the request below.
    int32_t swipeResult = -2;
    ParseSwipe(s.swipeText, swipeResult);
    const int32_t run = ProcFetchNum(RunMode);
    std::string code = ProcFetch(RequestText);
    const bool classSkip = run == 'C' || run == 'O' || run == 'X' || run == 'Y' || run == 'c';
    int32_t payment = ProcFetchNum(PaymentType);
    if (ProcFetchNum(FileDrivenFlag) != 0 ||
        ((!classSkip || ProcFetchNum(PurchaseCardLevel) != 0 || payment == Payment::Check) &&
         run != 'T')) {
        int32_t mode = ProcFetchNum(ConsoleMode);
        Showf(mode);
        code = ProcFetch(RequestText);
        payment = ProcFetchNum(PaymentType);
        if (SummaryBeforeBatchCommand(s)) return;
    }
    if (ProcFetchNum(kSlotOffline) != 0 && (payment == Payment::Debit || payment == Payment::Ebt)) {
        ShowStatusMessage(kMsgDebitOffline, 0, 0, 0);
        s.stepRoute = RouteRefusedStatus;
        return;
    }
    const int32_t fieldCount = ProcFetchNum(FieldCount);
    if (ExtraFields(fieldCount, payment)) {
        // A request that carries more values than its form has fields is not
        // the request its form describes: it is refused, never cut.
        Refuse(s, kMsgInvalidRequest);
        return;
    }
    if (s.answerReady != 0 && payment == Payment::Check) s.swipeText = GetField(fieldCount);
    std::string vat = "VATVTT";
    s.vatFieldIndex = FindTagValue(vat);
    if (s.fieldPassMode >= 1 || (s.entryFlag == 0 && fieldCount != 0 && s.itemState == 0))
        FieldDefaultPass(s);

    const int32_t accountField = ProcFetchNum(AccountField);
    const int32_t amountField = ProcFetchNum(AmountField);
    const int32_t expiryField = ProcFetchNum(ExpiryField);
    int32_t x = -1;
    if (LeftText(code, 1) != "R" && amountField >= 0) {
        x = TextLength(GetField(amountField));
        if (x != 0 && accountField >= 0) x = TextLength(GetField(accountField));
        if (x == 0 && code == "D1" && !GetField(fieldCount).empty())
            x = TextLength(GetField(fieldCount));
    }
    // A record of an input file brought every item with it, and a console
    // request whose entry ran to its end has them all: either is checked as
    // a complete request, as a library request is.
    const bool console = ProcFetchNum(RequestSource) == 0 && ProcFetchNum(FileDrivenFlag) == 0 &&
                         !s.entered &&
                         (ProcFetchNum(kSlotHourly) == 0 || ProcFetchNum(ConsoleLetter) != 'B' ||
                          (ProcFetch(RequestDir) != ProcFetch(kSlotConsoleDir) &&
                           ProcFetchNum(ReloadSetupSwitch) != 0 && ProcFetchNum(kSlotHourly) != 2));
    if (x == 0 || console) {
        EntryCompletion(s);
        return;
    }
    if (LeftText(code, 1) == "R") {
        s.stepRoute = RouteAuthorize;
        return;
    }
    const int32_t type = ProcFetchNum(TxnType);
    int32_t r = 0;
    if (expiryField >= 0) {
        std::string none;
        const std::string full = GetField(expiryField);
        r = CheckExpiryDate(none, type == TxnKind::Completion ? 0 : -1);
        PutField(full, expiryField);
    }
    if (amountField >= 0) {
        const std::string amount = GetField(amountField);
        const int32_t sign = AmountSign(amount);
        const int32_t industry = ProcFetchNum(IndustryClass);
        if (sign < 0 || (sign == 0 && industry != Industry::Gas && industry != Industry::FuelPump &&
                         ProcFetchNum(Amount2Field) == -1 && !Listed("C4 C6 CO", code)))
            r = kMsgInvalidRequest;
    }
    // The item checks stand for the entry a library request never had; what
    // they refuse is refused with their own message.
    const int32_t itemMsg = r == 0 ? RunItemEntry(s.vatFieldIndex) : 0;
    if (accountField >= 0) {
        const int32_t card = swipeResult > 1 ? swipeResult : IdentifyRequestCard();
        const std::string t = ProcFetch(CardRouting);
        if (card != 0) {
            r = card;
        } else if (TextLength(t) < 5) {
            r = TextToNum(t);
            if (r == 0) r = kMsgCardNotAccepted;
        } else if (ProcFetch(CardName).empty() && ProcFetchNum(kSlotHourly) < 2) {
            r = kMsgCardNotAccepted;
        }
        // The search that finds the stored transaction writes it, taken by
        // this request, into the batch's work file: a request an item check
        // or the card already refused never runs it, so a refusal leaves the
        // batch as it was.
        if (itemMsg == 0 && r == 0 &&
            (type > TxnKind::Command || (swipeResult <= 0 && type == TxnKind::VoidOrForce))) {
            if (!FindReferredTransaction()) r = kMsgNotFound;
        }
    } else if (code == "TU" || code == "TS") {
        // The stored transaction is updated here and now: the answer says
        // approved only once the batch holds the change, and a search that
        // found the line but could not write it reports the file error.
        ProcStore(std::string(), FileErrorText);
        int32_t flag = -1;
        FindBatchTransaction(flag, code);
        if (flag == 0) r = kMsgNotFound;
        else if (!ProcFetch(FileErrorText).empty()) {
            WriteLog("Stored transaction not updated: " + code + " " + ProcFetch(FileErrorText));
            r = kMsgFileError;
        } else if (const batchfile::Result applied = CommitRememberedChanges(std::string());
                   !applied.ok()) {
            WriteLog("Stored transaction not updated: " + code + " " + applied.why);
            r = kMsgFileError;
        } else {
            r = code == "TS" ? kMsgFound : kMsgOk;
        }
    } else if (LeftText(code, 1) == "P") {
        // A line-item record joins the batch of its transaction.
        int32_t flag = ProcFetchNum(kSlotOffline) != 0 ? 0 : -1;
        ProcStore(std::string(), FileErrorText);
        const std::string target = flag == 0 ? ProcFetch(InboundBatchFile) : LineItemBatch();
        ProcStore(target, BatchFileName);
        AppendBatchRecord(target, flag);
        // A line item that did not reach its batch is not answered "OK".
        r = ProcFetch(FileErrorText).empty() ? kMsgOk : kMsgFileError;
    }
    if (itemMsg != 0) r = itemMsg;
    if (r == 0) {
        s.stepRoute = RouteAuthorize;
        return;
    }
    Refuse(s, r);
}

}  // namespace nvx
