// What a request that still needs entry becomes when a clerk sits at the
// console: its missing items are entered key by key from the console's key
// source, and the check step judges the request again once they are in.
// With it the console's own re-entries: the edit of a stored transaction's
// "CMx" field, the re-entry of a refused answer (its approval code typed in)
// and the re-entry of a refused sale as a force.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

struct CheckShared;

// After the check step: a request of a console or file-driven run (never
// one of the calling program) whose items are incomplete is entered while
// the console can answer; the check step then runs again and its route
// stands. An entry the clerk escapes from is answered as cancelled by the
// operator. Without anyone to answer, or when the keys run out before the
// items are in, the route is left as the check step gave it. An ending of
// the entry that the program itself must follow (leave, start again, end
// the run) is kept for TakeConsoleEntryNext.
void EnterItemsOnConsole(CheckShared& s);

// What the transaction program does after its item loop ended with a
// result.
enum ItemLoopNext : int32_t {
    ItemNextNone = 0,          // nothing for the program: the route stands
    ItemNextCheck = 1,         // the check step again
    ItemNextAbort = 2,         // the run is aborted
    ItemNextIdle = 3,          // the idle stage (a multi-record run goes on)
    ItemNextStoredRecord = 4,  // a stored record is entered again
    ItemNextLastStep = 5,      // the request ends ("u " or "U ")
    ItemNextHeldRecords = 6,   // the held line records of the sale
    ItemNextConsoleExit = 7,   // back to the loop's console flow
    ItemNextLeave = 8,         // the program leaves with prepend queued
    ItemNextNewTransaction = 9,
    ItemNextCmEditDone = 10,     // the "CMx" edit is in the stored transaction; the program leaves
    ItemNextCmEditNotDone = 11,  // the "CMx" edit wrote nothing; the program leaves
};

struct ItemLoopOutcome {
    ItemLoopNext next = ItemNextNone;
    std::string prepend;       // steps put in front of the queue before leaving
    bool clearPending = false;  // the program's pending flag is cleared
    // The end of a record's entry (result 3): its fields are kept in the
    // selection slots (311 on). The start of a run over stored records
    // takes them as its selection; a record of an input file entered to
    // its end is sent itself.
    bool multiRecord = false;
};

// The effect of an item-loop result (the item entry's status) on the
// request, and what the program does next. Result 3 keeps the entered
// record as a selection; result 11 completes a running "CMx" edit or puts
// the item-start code back.
ItemLoopOutcome ItemResultOutcome(int32_t result);

// The ending of the last console entry that the program must follow; taking
// it clears it.
ItemLoopOutcome TakeConsoleEntryNext();

// The item entry resumed after the program left to send ("CE1S", "CS1S"):
// the loop goes on from the item it stood on, and the check step judges the
// request again once its items are in. Its ending is then taken with
// TakeConsoleEntryNext.
void ResumeConsoleItems(CheckShared& s);

// The selection of a run over stored records: with a clerk at the console
// the form in the request slots is entered from its first entry field, and
// the entry ended with Tab or after its last field (result 3) keeps the
// typed fields in the selection slots (311 on), which the run's picks then
// filter by. None: nobody at the console, or the keys ran out before the
// clerk ended the selection (the slots are as before). Left: the clerk left
// the selection otherwise (ESC), and the run is not made.
enum class RunSelection { None, Taken, Left };
RunSelection EnterRunSelection();

// The "CMx" edit run on the console (option "X", after the transaction's
// answer): the field is entered, and the edit completes on result 11 or
// once every item of the entry passed its checks; the stored transaction
// then takes the field's new value and the program leaves. An edit the
// clerk abandons otherwise puts the code and request text back without an
// update. Without anyone at the console nothing is edited and the program
// leaves. The transaction's answer is as the host gave it in every case.
ItemLoopOutcome RunCmEdit(CheckShared& s);

// The "CMx" edit of a stored transaction: the code becomes "TU" and the
// field of tag "CMx" (or "CMX") is entered; false when the form has no such
// field (nothing changed).
bool StartCmEdit();
bool CmEditRunning();
// The edit done: the stored record of the transaction (found by its record
// key in the batch it was stored in) takes the field's value; the code and
// request text come back and the form is rebuilt. False (logged and shown)
// when the record was not found or the batch could not be written: the
// edit is not in the stored transaction.
bool CompleteCmEdit();

// The refused answer of a console or file-driven run (after AnswerText and
// AnswerFlag are set). A request of the calling program is finished as
// always.
enum RefusalNext : int32_t {
    RefusalFinish = 0,          // the request is finished (stage 6)
    RefusalNewTransaction = 1,  // the answer was shown; a new transaction
    RefusalAbort = 2,           // the answer was shown; the run is aborted
    RefusalForce = 3,           // re-entered as a force "C5": the check step again
    RefusalReentry = 4,         // the answer's approval code is entered
};
struct RefusalOutcome {
    RefusalNext next = RefusalFinish;
    int32_t item = -1;      // RefusalReentry: where the entry restarts
    bool rerun = false;     // RefusalReentry of a completion or amount change: a re-run
};
// entryFlag: the request brought its fields and is not entered on the
// console.
RefusalOutcome ConsoleRefusal(int32_t entryFlag);
// Whether the refusal of a completion or an amount change (TxnType 8, 7)
// is entered again with its approval code and the transaction run again:
// its form has an approval-code field and ConsoleRefusal would re-enter it.
bool RefusalReruns();
// -1 while an answer or force re-entry runs, 0 otherwise.
int32_t AnswerReentryState();

}  // namespace nvx
