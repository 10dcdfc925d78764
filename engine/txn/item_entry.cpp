#include "txn/item_entry.h"

#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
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

}  // namespace

void ItemEntry(int32_t& status, int32_t& item, ItemEntryOut& out, int32_t totalField) {
    status = ItemPassed;
    out.message = 0;
    int32_t at = item;
    ItemCheckOut checked;
    checked.totalField = totalField;
    const int32_t msg = ValidateItem(at, checked);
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
    item = NextShownItem(at > item ? at : item);
    if (ProcFetchNum(FileDrivenFlag) != 0 && item >= ProcFetchNum(ShownFieldLimit))
        status = ItemEndOfFile;
}

int32_t RunItemEntry(int32_t totalField) {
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
