#include "txn/item_entry.h"

#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/entry_screen_helpers.h"
#include "txn/item_validation.h"
#include "txn/showf.h"

namespace nvx {

namespace {

// The next shown field after item (the end of the entry fields when none).
int32_t NextShownItem(int32_t item) {
    const int32_t end = ProcFetchNum(ShownFieldLimit);
    int32_t next = item + 1;
    while (next < end && FormNum(next, FormShown) == 0) ++next;
    return next;
}

constexpr int32_t kCheckPayment = 3;
constexpr int32_t kCreditPayment = 1;
constexpr int32_t kSlotCardChecked = 93;

// Whether an item of this request asked for the pre-dial.
struct ItemEntryState {
    bool preDial = false;
    void reset() { *this = ItemEntryState{}; }
};

ItemEntryState& State() {
    static ItemEntryState s;
    return s;
}

void ResetItemEntry() { State().reset(); }
NVX_REGISTER_RESET(ResetItemEntry);

// The host line is opened while the last two items are still to come: a
// credit sale with an amount, pre-dial set up, not offline, its card not
// already settled on a host by the account check.
bool PreDialWanted(int32_t item) {
    const int32_t end = ProcFetchNum(ShownFieldLimit);
    return ProcFetchNum(PreDialFlag) != 0 && ProcFetchNum(PaymentType) == kCreditPayment &&
           ProcFetchNum(OfflineMode) == 0 && ProcFetchNum(kSlotCardChecked) == 0 &&
           ProcFetchNum(PortConnectedReport) == 0 && ProcFetchNum(AmountField) >= 0 && end >= 3 &&
           item >= end - 2;
}
constexpr int32_t kCheckProcessor = 'p';

// A value found in the field's lookup list is one of the list's own: it
// needs none of the item checks. The list's description goes beside it
// into the next field, unless the request brought a value there itself.
// An empty field stays empty: the list's first entry is a console's
// suggestion, not a value the caller gave.
bool FoundInLookupList(int32_t item) {
    if (ProcFetchNum(FileDrivenFlag) != 0) return false;
    std::string value = GetField(item);
    if (value.empty() || ProcFetch(LookupCodes).empty()) return false;
    const bool nextKept = item + 1 < kRequestFieldCount && !GetField(item + 1).empty();
    const std::string next = nextKept ? GetField(item + 1) : std::string();
    int32_t mode = 0, found = 0, notFound = 0;
    std::string description;
    LookupTable(mode, value, description, found, notFound, item);
    if (nextKept) PutField(next, item + 1);
    return mode != 0 && notFound == 0;
}

// The rules that follow an item that passed: the check processor's
// skipped fields.
void AfterPassedItem(int32_t checked, int32_t& next) {
    if (ProcFetchNum(PaymentType) == kCheckPayment &&
        ProcFetchNum(ProcessorCode) == kCheckProcessor) {
        const std::string tag = UpperText(FormText(checked, FormTag));
        if (tag == "CKN" && checked > 0 && FindText(GetField(checked - 1), "T") > 0) {
            ++next;
        } else if (tag == "STE" && LeftText(KeyedText(4, ProcFetchNum(MerchantIndex)), 2) == "29") {
            // The entry goes back to the amount; a request brought every
            // item already, so the run only ever moves forward.
            const int32_t amount = ProcFetchNum(AmountField);
            if (amount > next) next = amount;
        }
    }
}

}  // namespace

void ItemEntry(int32_t& status, int32_t& item, ItemEntryOut& out, int32_t totalField) {
    status = ItemPassed;
    out.message = 0;
    int32_t at = item;
    ItemCheckOut checked;
    checked.totalField = totalField;
    const int32_t msg = FoundInLookupList(item) ? 0 : ValidateItem(at, checked);
    out.amount = checked.amount;
    out.date = checked.date;
    out.restartItem = checked.restartItem;
    if (msg == -1) {
        status = ItemRestart;
        return;
    }
    if (msg > 0) {
        // Nobody can enter the item again: the run gives up with the message.
        out.message = msg;
        status = ItemGaveUp;
        return;
    }
    // A check may already have moved past the items it filled. A check that
    // sends the entry back would have the clerk enter an item again; a
    // request brought its items with it, so the run goes on forward.
    const int32_t checkedItem = item;
    item = NextShownItem(at > item ? at : item);
    AfterPassedItem(checkedItem, item);
    if (!State().preDial && PreDialWanted(item)) State().preDial = true;
    if (ProcFetchNum(FileDrivenFlag) != 0 && item >= ProcFetchNum(ShownFieldLimit))
        status = ItemEndOfFile;
}

bool TakePreDial() {
    const bool asked = State().preDial;
    State().preDial = false;
    return asked;
}

int32_t RunItemEntry(int32_t totalField) {
    State().preDial = false;
    int32_t item = ProcFetchNum(EntryItem);
    if (item < 0) item = 0;
    if (FormNum(item, FormShown) == 0) item = NextShownItem(item);
    const int32_t end = ProcFetchNum(ShownFieldLimit);
    while (item < end) {
        int32_t status = ItemPassed;
        ItemEntryOut out;
        ItemEntry(status, item, out, totalField);
        if (status == ItemGaveUp) return out.message;
        if (status != ItemPassed) return 0;
    }
    return 0;
}

}  // namespace nvx
