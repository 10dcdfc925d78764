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

}  // namespace nvx
