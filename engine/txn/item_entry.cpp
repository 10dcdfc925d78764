#include "txn/item_entry.h"

#include <utility>

#include "core/clock_services.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/help_screen.h"
#include "core/keyed_setup_texts.h"
#include "core/request_fields.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "devices/entry_screen_helpers.h"
#include "txn/card_capture.h"
#include "txn/entry_helpers.h"
#include "txn/entry_input.h"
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

// Whether an item of this request asked for the pre-dial, and the console
// editor's variables, which carry an entry from one key to the next.
struct ItemEntryState {
    bool preDial = false;
    bool preDialQueued = false;  // the console's loop left to open the line
    EntryEditor editor;
    void reset() { *this = ItemEntryState{}; }
};

ItemEntryState& State() {
    static ItemEntryState s;
    return s;
}

void ResetItemEntry() { State().reset(); }
NVX_REGISTER_RESET(ResetItemEntry);

// The host line is opened while the last two items are still to come: a
// credit transaction with an amount, pre-dial set up, not offline, its card
// not one the account check found needs no line ahead (slot 93).
bool PreDialWanted(int32_t item) {
    const int32_t end = ProcFetchNum(ShownFieldLimit);
    return ProcFetchNum(PreDialFlag) != 0 && ProcFetchNum(PaymentType) == Payment::Credit &&
           ProcFetchNum(OfflineMode) == 0 && ProcFetchNum(kSlotCardNoPreDial) == 0 &&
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
    if (ProcFetchNum(PaymentType) == Payment::Check &&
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

constexpr int32_t kAmountType = 5;
constexpr int32_t kTabKey = 9;
constexpr int32_t kMsgFileEntry = 167;

// The checks a record of an input file skips: it brought its items with
// it, and only the expiry and the amounts (and the first "CM" field when
// the setup designates it) are checked again once entered.
bool FileRecordSkipsChecks(int32_t item, const std::string& text) {
    if (ProcFetchNum(FileDrivenFlag) == 0) return false;
    if (ProcFetchNum(DesignationSwitch) == 1 && item == ProcFetchNum(FirstCmField)) return false;
    const bool checked = item == ProcFetchNum(ExpiryField) || item == ProcFetchNum(AmountField) ||
                         FormNum(item, FormType) == kAmountType;
    return !(checked && !text.empty());
}

// Whether the editor's key, without Enter, still accepts the item: a field
// filled to its width (of one character, or read from the card reader).
bool FilledAccepts(const EntryEditor& e) {
    const int32_t width = FormNum(e.item, FormWidth);
    return ProcFetchNum(NoFileWrite) == 0 && e.item < ProcFetchNum(ShownFieldLimit) &&
           e.cursor >= width && (width < 2 || e.swipeFlag != 0) && (e.swipeFlag == 0 || e.item > 0);
}

}  // namespace

void ConsoleItemEntry(int32_t& status, int32_t& item, const std::string& key, int32_t totalField) {
    EntryEditor& e = State().editor;
    if (status < 0) {
        e.acceptFlag = 0;
        e.cursor = 0;
        e.column = 0;
        if (status == -2) e.helpSuppress = -1;
    }
    status = ConsoleItemGoOn;
    e.item = item;
    e.itemText = GetField(item);
    e.key = key;
    e.fileDriven = ProcFetchNum(FileDrivenFlag);
    e.swipeFlag = ProcFetchNum(CardParseResult);
    EntryInput(e);
    constexpr int32_t kOtherField = -99;
    if (e.result < 0) {
        // The editor moved to another field itself, or the entry ended.
        if (e.result != kOtherField) status = -e.result;
        item = e.item;
        ProcStoreNum(e.swipeFlag, CardParseResult);
        return;
    }
    if (e.acceptFlag == 0 && !FilledAccepts(e)) {
        // The editor may have stepped to another item itself (Up): the next
        // key is that item's.
        item = e.item;
        ProcStoreNum(e.swipeFlag, CardParseResult);
        return;
    }
    if (e.acceptFlag == 0) {
        e.cursor = 0;
        e.column = 0;
    }
    e.acceptFlag = 0;
    std::string none;
    HelpScreen(none);
    CardCapture c;
    c.readerBuffer = e.readerBuffer;
    c.itemText = e.itemText;
    c.swipeFlag = e.swipeFlag;
    c.item = e.item;
    c.accountField = ProcFetchNum(AccountField);
    c.expiryField = ProcFetchNum(ExpiryField);
    c.tickMark = e.tickMark;
    CaptureCardData(c);
    e.readerBuffer = c.readerBuffer;
    e.itemText = c.itemText;
    e.swipeFlag = c.swipeFlag;
    e.tickMark = c.tickMark;
    item = c.item;
    if (c.result == -1) {
        ProcStoreNum(e.swipeFlag, CardParseResult);
        return;
    }
    int32_t msg = c.result == 1 ? c.message : 0;
    int32_t at = item;
    if (c.result != 1 && !FileRecordSkipsChecks(item, GetField(item))) {
        ItemCheckOut checked;
        checked.totalField = totalField;
        checked.accountEntry = true;
        msg = FoundInLookupList(item) ? 0 : ValidateItem(at, checked);
        if (msg == -1) {
            status = ConsoleItemCheckAgain;
            ProcStoreNum(e.swipeFlag, CardParseResult);
            return;
        }
    }
    ShowEntryField(item, 0, 0, GetField(item));
    int32_t next = at > item ? at : item;
    NextEntryItem(1, msg, next);
    if (msg > 0) {
        // The clerk is told why and steps back to the item to enter again:
        // after a failed expiry that is the card, from its account on.
        ShowStatusMessage(msg, 0, 0, 0);
        std::string prompt;
        PreviousEntryItem(msg, prompt, next);
        item = next;
        e.item = item;
        e.itemText = GetField(item);
        e.cursor = 0;
        e.column = 0;
        status = ConsoleItemAgain;
        ProcStoreNum(e.swipeFlag, CardParseResult);
        return;
    }
    // An accepted account tells whether its transaction opens the host line
    // ahead of its last items.
    if (item == ProcFetchNum(AccountField)) JudgeCardForPreDial();
    const int32_t checkedItem = item;
    AfterPassedItem(checkedItem, next);
    item = next;
    e.cursor = 0;
    e.column = 0;
    const bool tab = !key.empty() && static_cast<unsigned char>(key[0]) == kTabKey;
    if (ProcFetchNum(FileDrivenFlag) != 0 && (item >= ProcFetchNum(ShownFieldLimit) || tab)) {
        status = ConsoleItemFileEnd;
    } else {
        PadPrompt(item);
        if (!State().preDial && PreDialWanted(item)) {
            // The program opens the host line before the hand-over.
            State().preDial = true;
            status = ConsoleItemPreDial;
        }
    }
    ProcStoreNum(e.swipeFlag, CardParseResult);
}

int32_t ConsoleItemLoop(int32_t totalField) {
    // A new entry may ask for the pre-dial once; a resumed one has asked.
    State().preDial = false;
    State().preDialQueued = false;
    int32_t item = ProcFetchNum(FirstEntryField);
    if (item < 0) item = 0;
    return ConsoleItemLoopFrom(item, totalField);
}

void QueueConsoleKeys(const std::string& keys) { State().editor.keyQueue = keys; }

namespace {

// The next key of the entry: one that waits in the editor's queue (typed
// ahead, the rest of a sample card, the key a PIN-pad message stands for)
// before one of the console's key source.
std::string NextEntryKey(EntryEditor& e) {
    std::string key;
    if (!e.keyQueue.empty()) {
        const size_t n = e.keyQueue[0] == '\0' && e.keyQueue.size() > 1 ? 2 : 1;
        key = e.keyQueue.substr(0, n);
        e.keyQueue.erase(0, n);
    } else if (ConsoleCanAnswer()) {
        int32_t m = 0;
        ReadKeyText(key, m);
    }
    return key;
}

}  // namespace

int32_t ConsoleItemLoopFrom(int32_t& item, int32_t totalField) {
    // The keys that wait are the entry's own: a loop resumed after the
    // program sent goes on with them.
    std::string waiting = std::move(State().editor.keyQueue);
    State().editor = EntryEditor();
    State().editor.keyQueue = std::move(waiting);
    if (item < 0) item = 0;
    if (ProcFetchNum(FileDrivenFlag) != 0) ShowStatusMessage(kMsgFileEntry, 0, 0, 0);
    ProcStoreNum(item, EntryItem);
    PadPrompt(item);
    ProcStoreNum(0, EntryStepFlag);
    int32_t methods = -1;
    CheckEntryMethod(methods);
    ProcStoreNum(0, CardParseResult);
    int32_t status = -1;
    // Every step takes one key; when the key source has none left the
    // editor ends the entry (no key), so the loop always ends.
    while (item < ProcFetchNum(ShownFieldLimit)) {
        const std::string key = NextEntryKey(State().editor);
        ConsoleItemEntry(status, item, key, totalField);
        switch (status) {
            case ConsoleItemAgain:
            case ConsoleItemGoOn:
                break;
            case ConsoleItemPreDial:
                // The program opens the line now; the hand-over does not
                // open it again.
                State().preDialQueued = true;
                return status;
            case ConsoleItemLeave:
                return status;
            default:
                // The keys left over belong to this entry, not to the next.
                State().editor.keyQueue.clear();
                return status;
        }
    }
    State().editor.keyQueue.clear();
    return ConsoleItemGoOn;
}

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
    const bool asked = State().preDial && !State().preDialQueued;
    State().preDial = false;
    State().preDialQueued = false;
    return asked;
}

int32_t RunItemEntry(int32_t totalField) {
    // The line a console entry of this request opened stays opened.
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
