// One step of the item loop as the library runs it. A library request
// brings its fields with it: the item is taken as it stands (there is no
// entry input, no key and no wait), checked by the rules of its kind and
// type, and the index moves to the next shown field. A failed check ends an
// unattended run at once; the caller answers with the check's message.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Statuses of a step.
enum ItemEntryStatus : int32_t {
    ItemPassed = 0,     // the item passed; item is the next shown field
    ItemRestart = 1,    // the setup reread asked for a restart
    ItemEndOfFile = 3,  // end of the entry fields in a file-driven run
    ItemGaveUp = 4,     // a check failed; message holds its number
};

struct ItemEntryOut {
    int32_t message = 0;      // message number of a failed check
    std::string amount;       // normalised amount of the amount field
    std::string date;         // month-first date of a "CMQ" item
    int32_t restartItem = 0;  // set by the setup reread
};

// Runs the step for request field item; status receives the outcome.
// totalField is the field that closes the form's amount group (its VAT
// field), 0 or less when there is none.
void ItemEntry(int32_t& status, int32_t& item, ItemEntryOut& out, int32_t totalField = -1);

// Runs the step over every entry field of the form, from the first shown
// field to the end of the entry fields (slot 142); returns the first failed
// check's message number, 0 when every item passed.
int32_t RunItemEntry(int32_t totalField = -1);

// Whether the items of the last RunItemEntry asked for the pre-dial (the
// host line opened before the transaction goes to the host); asking clears
// it.
bool TakePreDial();

// ---- The console's item entry ------------------------------------------------
// The same step with a clerk at the console: the item is edited key by key
// (EntryInput), an accepted item goes through the card-data capture and the
// checks, a failed check shows its message and the item is entered again.

// Statuses of a console step; an ending of the editor is its result negated.
enum ConsoleItemStatus : int32_t {
    ConsoleItemAgain = -2,         // a check failed: the item is entered again
    ConsoleItemGoOn = 0,           // the key was taken; the index may have moved
    ConsoleItemCheckAgain = 1,     // the check step runs again
    ConsoleItemNoKey = 2,          // no key came
    ConsoleItemFileEnd = 3,        // end of the entry of a file-driven record
    ConsoleItemEscape = 4,         // ESC
    ConsoleItemPadSwipe = 5,       // a swipe asked of the PIN pad
    ConsoleItemPendingEscape = 6,  // ESC during a pending sub-entry
    ConsoleItemPadSwipeMenu = 7,   // the same from the console's menu
    ConsoleItemPreDial = 8,        // the host line is to be opened now
    ConsoleItemLeave = 10,         // the screen asked to leave
    ConsoleItemEscapeToEnd = 11,   // ESC while the entry jumps to its end
};

// One key for item: status in (a negative value starts the item afresh)
// and out as above; item moves to the next item to enter once the item
// passed its checks.
void ConsoleItemEntry(int32_t& status, int32_t& item, const std::string& key,
                      int32_t totalField = -1);

// The keys the next entry starts with, before any of the key source (the
// entry typed ahead); an empty text drops the keys that wait.
void QueueConsoleKeys(const std::string& keys);

// The item loop of a request that still needs entry: from the first entry
// field (slot 140) to the end of the entry fields, one key of the console's
// key source per step. Gives the status that ended the loop, 0 when every
// item was entered.
int32_t ConsoleItemLoop(int32_t totalField = -1);
// The same loop from item (left on the item it stood on when the loop
// ended). A pre-dial (8) or a leave (10) ends the loop: the program sends
// first and resumes the loop afterwards.
int32_t ConsoleItemLoopFrom(int32_t& item, int32_t totalField = -1);

}  // namespace nvx
