// The line editor of one entry field of the console edition: it applies one
// key to the item text (insert, overwrite, delete, cursor moves), refuses
// keys the field type does not take, turns card-reader and PIN-pad input
// into keystrokes, injects sample card data, and reports whether the item
// is accepted or how the entry ends. Inside the library the key is the one
// the caller passes; nothing is shown.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// The variables of the item entry that the editor works on, by their roles.
struct EntryEditor {
    int32_t acceptFlag = 0;  // out: -1 when the item is accepted
    int32_t cursor = 0;      // 0-based position in the item text
    int32_t column = 0;      // display column, at most 43
    int32_t swipeFlag = 0;   // -1 while a card read is collected
    int32_t highestItem = 0;
    std::string itemText;
    int32_t result = 0;  // out: key code, or a negative end of the entry
    int32_t fileDriven = 0;
    int32_t abortFlag = 0;
    int32_t noPreDial = 0;
    std::string keyQueue;      // keys waiting, or a device message
    std::string readerBuffer;  // card-reader input collected
    int32_t upBlocked = 0;
    int32_t formFileClass = 0;
    int32_t pendingA = 0;
    int32_t pendingB = 0;
    std::string key;  // a character, or character 0 and a scan letter
    int32_t toEnd = 0;
    int32_t item = 0;
    int32_t helpSuppress = 0;
    int32_t message = 0;
    std::string tickMark;  // the swipe timer
};

// Results that end the entry.
enum EntryInputResult : int32_t {
    EntryFirstFieldCursor = -1,
    EntryDateChanged = -2,
    EntryEscape = -4,
    EntryPadSwipe = -5,
    EntryPendingEscape = -6,
    EntryPadSwipeConsole = -7,
    EntryEscapeToEnd = -11,
};

void EntryInput(EntryEditor& e);

// The keystroke check of a field type for the key at the cursor; true when
// the key is taken.
bool EntryKeyAllowed(const EntryEditor& e, unsigned char key);

}  // namespace nvx
