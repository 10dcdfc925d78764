// Small routines that the transaction program, its check step and its item
// entry share: looking a code up among the enabled codes, the entry-method
// test of a field, storing a field, the tolerance of a changed amount, the
// parts of the status text and a few file utilities.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Searches code in the enabled-code table (slot 123); "BT" is retried as
// "Bt". row and column receive the menu position; column -1 on entry keeps
// a miss quiet, otherwise a miss answers message 166 (slot 27, status text,
// slot 67 = 0). Slot 31 receives the code; the result is its position, 0
// when it is not enabled.
int32_t LookupTransactionCode(int32_t& row, int32_t& column, std::string code);

// item -1: asks the processor for its entry-method letters (slots 84..88).
// Otherwise: item unchanged when the field shares no wanted letter, else 0
// when one of its letters is refused and -1 when none is.
void CheckEntryMethod(int32_t& item);

// Stores value into request field item unless it is the expiry field; the
// console echo has no effect in the library.
void ShowEntryField(int32_t item, int32_t row, int32_t column, const std::string& value);

// 1, 0 or -1 as |p - q| in percent of q exceeds, equals or stays below the
// allowed percentage of the industry and merchant entry.
void CheckAmountTolerance(int32_t& result, const std::string& p, const std::string& q);

// The "~"-separated parts of slot 48 from its second character.
void SplitTildeText(std::string& a, std::string& b, std::string& c);

// The "CM" + letter values, each a non-zero amount with two decimals or
// empty, appended to text after a field separator (character 28).
void CollectCmFields(int32_t ignored, std::string& text, const std::string& letters);

// flag: open failure (-1), -1 for an empty file, else 0.
void TestOpenFile(const std::string& name, int32_t& flag);
// Replaces destination with the lines of source when source opens. False
// when the copy is not whole; a copy cut short is removed.
bool CopyTextFile(const std::string& source, const std::string& destination);
// Writes the current request to the held-record file unless skip is set
// (skip is then cleared).
void AppendHeldRecord(int32_t& skip);
void SetTrue(int32_t a, int32_t b, int32_t& flag);

// The next item to enter from item: forward (direction other than -1; 1
// also clears slot 91) up to the item count of slot 142, or back (-1) down
// to the first entry field of slot 140, showing the items passed.
void NextEntryItem(int32_t direction, int32_t flag, int32_t& item);
// The item to enter after a step back from item; an item not above the one
// the entry started from (slot 141) stays. From the item right after a
// filled expiry field the card is entered again: the fields from the item
// back to the account field are emptied and the account field is the
// result. Otherwise the previous item to enter, its value shown. flag set
// keeps the prompt line. prompt receives the prompt line as it stands
// afterwards. The item entry steps back so after an item that failed its
// check (the stepper having moved on first), and on the Up key.
void PreviousEntryItem(int32_t flag, std::string& prompt, int32_t& item);
// Message 138 as status and the device's answer: Enter -1, ESC 0. Its keys
// come from the console's key reader while the console is on and keys are
// played back; without them nobody can confirm and the answer is 0 at once.
// At most kConfirmKeyLimit keys are read: a device that never sends Enter
// or ESC ends the wait as ESC.
inline constexpr int32_t kConfirmKeyLimit = 64;
void AskConfirm(int32_t& answer);
// Identifies the card of an account text entered on the form: the item
// becomes the account field, the account (rewritten by the processor when
// it maps accounts) is stored there, and slots 88 and 94 receive the entry
// methods the card allows. result: 0, or the message number of a card that
// is not accepted. text is emptied.
void IdentifyAccountEntry(int32_t& result, std::string& text, int32_t& item);
// Slot 93: -1 when the card identified for the current transaction opens no
// host line ahead of its last items (the pre-dial): a credit card of a
// processor that captures at the terminal (message 358), or a transaction
// that refers to no earlier one of its card (a sale, a command, a change of
// an authorization). Written by JudgeCardForPreDial once an entered account
// is accepted; a new entry starts with 0.
inline constexpr int32_t kSlotCardNoPreDial = 93;
void JudgeCardForPreDial();
// The timer text set to the current tick count; flag = -1.
void StartTickTimer(std::string& timer, int32_t& flag);
// Drops pending console input, empties text and clears the PIN-pad display.
void FlushInput(std::string& text);

// Whether a run-mode letter (the character code of slot 224) is one of
// letters; 0 and negative modes are none.
bool RunModeIn(int32_t run, const char* letters);

}  // namespace nvx
