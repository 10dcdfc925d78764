#include "txn/item_validation.h"

#include <algorithm>

#include "batch/batch.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "txn/amount_rules.h"
#include "txn/date_rules.h"
#include "txn/entry_helpers.h"
#include "txn/showf.h"

namespace nvx {

namespace {
constexpr int32_t kMsgInvalidRequest = 166;
constexpr int32_t kMsgTooShort = 169;
constexpr int32_t kMsgCardNotAccepted = 172;
}  // namespace

int32_t IdentifyRequestCard() {
    if (ProcFetchNum(AccountField) < 0) return 0;
    std::string account;
    IdentifyCard(account);
    // A short routing text is the refusal's message number; a card without
    // a name is not accepted.
    const std::string routing = ProcFetch(CardRouting);
    if (TextLength(routing) < 5) {
        const int32_t r = TextToNum(routing);
        return r == 0 ? kMsgCardNotAccepted : r;
    }
    if (ProcFetch(CardName).empty() && ProcFetchNum(HourlyRequestFlag) < 2) return kMsgCardNotAccepted;
    return 0;
}

namespace {

constexpr int32_t kMsgPurchaseCard = 731;

// An account entered item by item is routed as a swiped card's is: the
// account check identifies the card and builds the entry methods (slot 88)
// that decide which of the form's further items are entered, and steps
// past the expiry of a card that needs none.
int32_t AccountEntryRule(int32_t& item) {
    PadIdle();
    std::string text = GetField(item);
    int32_t msg = 0;
    IdentifyAccountEntry(msg, text, item);
    std::string prompt = ProcFetch(CardName);
    const int32_t lineItems = ProcFetchNum(PurchaseCardFlag);
    if (lineItems == 1 || lineItems == -1) prompt += " " + MessageText(kMsgPurchaseCard);
    ShowPromptLine(prompt);
    return msg;
}

}  // namespace

int32_t ValidateItem(int32_t& item, ItemCheckOut& out) {
    std::string text = GetField(item);
    const int32_t minimum = FormNum(item, FormMinLength);
    const int32_t width = FormNum(item, FormWidth);
    const int32_t type = FormNum(item, FormType);
    const int32_t len = TextLength(text);
    const int32_t expiryField = ProcFetchNum(ExpiryField);
    const int32_t amountField = ProcFetchNum(AmountField);
    const int32_t amount2Field = ProcFetchNum(Amount2Field);
    const int32_t accountField = ProcFetchNum(AccountField);

    if (len < minimum || (len > 0 && len < -minimum)) return kMsgTooShort;
    // A value wider than its field is refused rather than cut; the expiry
    // field carries the swipe text behind its four characters. A void or
    // force names its sale by the approval-code field, which for a host that
    // identifies its sales by a longer reference holds that reference: the
    // field then takes the reference's places, whatever the shared form's
    // approval-code width.
    int32_t allowed = width;
    if (item == ProcFetchNum(ApprovalCodeField) && ProcFetchNum(TxnType) == TxnKind::VoidOrForce)
        allowed = std::max(width, SearchedReferenceWidth());
    if (width > 0 && len > allowed && item != expiryField && type != kFieldTypeLabel) {
        WriteLog("Field " + TrimLeftText(NumToText(item)) + " (" + FormText(item, FormTag) +
                 ") has " + TrimLeftText(NumToText(len)) + " characters, more than its " +
                 TrimLeftText(NumToText(allowed)) + ": request refused");
        return kMsgInvalidRequest;
    }

    std::string mi = "cMI";
    const int32_t cmiField = FindTagValue(mi);
    if (item == cmiField) {
        // The entry-method field leads to the expiry, which is checked next.
        int32_t probe = -1;
        CheckEntryMethod(probe);
        if (expiryField >= 0 && expiryField > item) item = expiryField - 1;
        return 0;
    }
    if (item == expiryField) {
        int32_t probe = -1;
        CheckEntryMethod(probe);
        const int32_t mode =
            (ProcFetchNum(RunMode) == 'D' && ProcFetchNum(TxnType) != TxnKind::Completion) ? -1 : 0;
        std::string none;
        const std::string full = GetField(expiryField);
        const int32_t msg = CheckExpiryDate(none, mode);
        if (msg == 0) {
            ProcStoreNum(0, ExpirySwap);
            // A card of type "VO" typed in (no card data behind the expiry)
            // goes back to the entry-method field, which is marked.
            if (ProcFetch(CardTypeCode) == "VO" && TextLength(full) <= 4 && cmiField > 0) {
                item = cmiField - 1;
                ProcStore(ProcFetch(EntryMethodLetters) + "-", EntryMethodLetters);
            }
        }
        PutField(full, expiryField);
        return msg;
    }
    if (item == amount2Field && text.empty() && ProcFetchNum(TxnType) != TxnKind::C7Group)
        return kMsgTooShort;
    if (type == kFieldTypeAmount || type == kFieldTypeAmount4 || item == amountField ||
        item == ProcFetchNum(ExtraAmountField) || (item == amount2Field && !text.empty()))
        return AmountItemRule(item, text, out.amount, out.totalField);
    if (item == accountField)
        return out.accountEntry ? AccountEntryRule(item) : IdentifyRequestCard();
    if (type == kFieldTypeDate) return text.empty() ? 0 : DateItemRule(item, text, out.date);
    return SpecialItemRule(item, text, out.restartItem);
}

}  // namespace nvx
