// What the engine's other subsystems may call of the batch-file subsystem:
// the engine's file names, the search of the open batch files for the
// stored transaction a request refers to (with its rewrite in place), the
// lock that keeps appends and rewrites of one batch apart, the answer writer
// and the request-file interface, the utility requests, the routing program
// with its answer step, card identification and routing, the choice of the
// processor entry, the sequence-number files, the judgement of a host's
// answer and the host authorization program; the batch and report
// operations with their schedule.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch_helpers.h"
#include "batchfile/batch_door.h"

namespace nvx {

// ---- Batch-file search and update in place --------------------------------

// Looks through the open batch files for the stored transaction that the
// current request (split into the slots and classified) refers to. code is
// the search code: a referring code ("CX", "CR", "C2", "D2" ...), an
// adjustment ("CE" ...), an update ("TU", "TS"), "BD"/"Bd" (the inbound
// file) or any other code for the duplicate test. flag in: the skip count
// for "Bd", otherwise non-zero asks for the found line to be rewritten in
// place; out: -1 found, 0 not found. The request's fields come back as they
// were (completed from the found line where the search says so); slots 46,
// 47 and 48 hold what the found line hands back. A found line whose rewrite
// could not be written leaves the error in FileErrorText (slot 294).
void FindBatchTransaction(int32_t& flag, const std::string& code);
// The same search over the letters from the current merchant's on only,
// with its own rules for "TU", "CO" and the request time stamp.
void FindBatchTransaction2(int32_t& flag, const std::string& code);

// The places the search compares a request's approval-code field with when
// it names its stored sale by it: for processor "M" the host's reference (8)
// and its address letter (1) that stand behind the approval code in the
// sale's answer; 0 for the others, whose field holds the approval code of
// its own width.
int32_t SearchedReferenceWidth();

// A pass that changes the found record of a void, an adjustment or a
// completion remembers the change until the host has answered
// (batch/batch_rewrite.h: CommitRememberedChanges applies it through the
// batch-file door, ForgetRememberedChanges drops it); any other pass applies
// it at once.

// An exclusive lock held by every append to and every rewrite of one batch
// file, on a lock file beside it (the batch itself is replaced by renames,
// so it cannot carry the lock). Waits a bounded time (batchfile::LockWaitMs)
// and then is not held: every holder asks Held() and refuses its change with
// Why(). The counter files, rewritten the same way, are locked so from their
// read to their write.
using BatchFileLock = batchfile::BatchLock;

// ---- File names that come from a request ----------------------------------

// A file named by a request value is taken only inside the engine's
// working, data and request directories: name is resolved in place
// (ResolveDataPath with base) and true comes back; a name holding a path
// separator, ".." or a drive, or an empty one, is refused (false, name
// unchanged, a log line).
bool RequestedFileName(std::string& name, int32_t base);
// A printer named by a request: "lp:" with a queue name of letters, digits,
// "-", "_" and ".", or a file name by the rule above.
bool RequestedPrinterName(std::string& name);

// ---- Answer writer and request files ---------------------------------------

// The common last step of every request: settles the answer flag and text
// (slots 37 and 36) and, when an answer file is named in slot 270, appends
// the answer record (or the request) to it. ok in: the approval handed to
// the bank message; out: 0 when it came back 2, else slot 67. store non-zero
// asks for the request to be stored rather than answered.
void WriteAnswer(int32_t& ok, int32_t store);
// The next valid request file of the request directory (full path, "" when
// none); malformed ones are answered "N" and removed on the way. last: -1
// when no further request file waits after this one.
void NextRequestFile(std::string& name, int32_t& last);

// ---- Utility requests and the routing program ------------------------------

// Actions that UtilityRequest hands back to the routing program.
enum UtilityAction : int32_t {
    UtilityAnswer = 0,     // answer from slot 27
    UtilitySendHold = 1,   // "UC": program "C" first
    UtilityPrintFile = 2,  // "UF": print the named file
    UtilityToHost = 3,     // "UH" with file exchange
    UtilityImmediate = 4,  // "UU"
    UtilityFinished = 5,   // "UR": already answered
};

// Serves the request codes beginning with "U". status in: the approval of
// the routing program (-1); out: -1 done, 0 refused (the answer text is in
// slot 27).
void UtilityRequest(int32_t& action, const std::string& code, int32_t& status);
// The file that the last "UF" named, for the print step.
std::string UtilityPrintFileName();

// Program "2" of the next-program loop: routes every request after the
// transaction program and answers it.
void ReportProgram();

// Shows a result text and offers (mode other than 0 and 1) or prints (mode
// 1) the receipt; mode comes back 0.
void ReceiptPrompt(int32_t& mode, const std::string& text);

// ---- Messages whose texts drive these routines ------------------------------

inline constexpr int32_t MsgDebitCardName = 20;
inline constexpr int32_t MsgStatusCodes = 326;        // codes that set the status flag
inline constexpr int32_t MsgApprovalWord = 35;        // also cut from approved answers
inline constexpr int32_t MsgDemoBalanceAnswer = 579;  // "Db" in demo or training mode
inline constexpr int32_t MsgAvsMultiple = 119;
inline constexpr int32_t MsgAvsFirst = 190;       // 190 + position in "AENSWXYZR"
inline constexpr int32_t MsgSqueezeExempt = 357;  // processors whose track 1 keeps blanks
inline constexpr int32_t MsgEntryLetters = 722;   // letters that name processor entries
inline constexpr int32_t MsgCheckCardName = 390;
inline constexpr int32_t MsgFirstTypeCode = 360;  // 360 + entry for entries 0 to 3

// The approval words, in the order they are tried, and the decline words
// that overrule them.
inline constexpr int32_t kApprovalWords[] = {35, 588, 598, 599, 629, 682, 648};
inline constexpr int32_t kDeclineWords[] = {5, 609, 632, 673, 677, 713, 657, 606};
inline constexpr int32_t MsgGenericApprovalWord = 648;

// ---- Card identification and routing ------------------------------------------

// Identifies the card of text (empty: the account field named by slot 130)
// and routes it to a processor entry: slots 39 (name, empty = not accepted),
// 40, 41, 42 (the account as identified), 102, 33 and 24. text comes back
// without blanks, or replaced by a short answer of the processor ("7" when
// the range file refuses the account).
void IdentifyCard(std::string& text);

// The check digit of digits: mode -1 weights 7, 3, 1 from the right (bank
// routing numbers), 1 weights 1, 2, anything else 2, 1 (Luhn). A blank as
// the last character is replaced by the digit; mode comes back -1 when the
// last character is the check digit, else 0.
void CheckDigitOK(std::string& digits, int32_t& mode);

// ---- Processor entries and request helpers --------------------------------------

// mode in: 99 routing with card recognition, -1 find only, 0 select with the
// first processor code, other values with the second. mode out: the entry
// chosen, or -1.
void SelectProcessorEntry(int32_t& mode);
// 0 keeps the request code and fields 0 to 20 aside; 1 puts them back,
// forgets them and shows the request again; other values put them back.
void SaveRequestFields(int32_t mode);
// Removes the blanks of the account part of a track-1 text for entry 3.
void SqueezeTrack1Account(std::string& text);
// The status letter of the current transaction for host messages.
std::string StatusLetter();

// ---- Sequence-number files --------------------------------------------------------

// Reads, advances, resets or writes the six-digit counter value of the
// counter named value (mode 2: named by slot 78). second is the value kept
// with the counter. Modes: 0 peek at the next number, 1 reset, 2 store
// value, -2 count back, others count on. The counter's lock is held from the
// read to the write, so a number that counting on hands out is taken: no
// other program on the working directory is given it. A number that goes
// out in a message is taken so before the message is built; a peek only
// says which number comes next.
// A counter that cannot be read (a file that is there but cannot be opened
// or read, or holds no count; its lock not taken) or written gives no
// number: false, value empty, and the answer (the file, message 131 and the
// system's reason) in FileErrorText. No file yet is a counter that begins.
bool SeqNumberFile(std::string& value, std::string& second, int32_t mode);
// Writes second as the value kept with the counter named counter, its number
// as it stands (a reply kept once the message that took its number was
// answered). False as SeqNumberFile.
bool KeepSequenceReply(const std::string& counter, const std::string& second);
// A number taken for a message that was answered here and never went out
// is given back: the counter named counter steps back when number is still
// the last one it gave, else the number stays unused. False as SeqNumberFile.
bool TakeBackSequenceNumber(const std::string& counter, const std::string& number);
// The number a peek (mode 0) at the counter named counter gives, moved on by
// step and kept to six digits, written as the counter's number: the read
// and the write in one hold of the counter's lock, so that no other program
// takes a number between them. False as SeqNumberFile.
bool StepSequenceNumber(const std::string& counter, const std::string& step, std::string& value);

// The lines of a counter file at path, read while lock (the counter's
// BatchFileLock) is held; none when there is no file yet. False, with the
// answer in FileErrorText as for SeqNumberFile (the lock's own answer when it
// is not held), when the lock is not held or
// the file cannot be read or its first value is no count.
bool ReadCounterFile(const std::string& path, const BatchFileLock& lock,
                     std::vector<std::string>& lines);
// Writes a counter file's content (RewriteSmallFile); false, with the
// answer in FileErrorText, when it cannot be written.
bool WriteCounterFile(const std::string& path, const std::string& content);

// ---- Authorization results --------------------------------------------------------

// -1 when the host's answer in slot 27 is an approval, 0 when not (or the
// module's own nonzero verdict).
void CheckAuthApproval(int32_t& outcome);
// The answer text of the current request; outcome -2 asks CheckAuthApproval
// first. ps2000 "~" processes even a "U" request; it comes back as the
// module's PS2000 text.
void BankMessage(std::string& answer, int32_t& outcome, std::string& ps2000);
// Explains the address-verification letter at position 7 of text.
void AVSResultText(std::string& text);

// While one is in scope the approval check judges a record read back from a
// batch or results file, not an answer that has just come in: the record's
// status letter (slot 48) says how it was stored. A module that approves
// nothing its line answers still settles what it stored approved.
class StoredRecordJudgement {
  public:
    StoredRecordJudgement();
    ~StoredRecordJudgement();
    StoredRecordJudgement(const StoredRecordJudgement&) = delete;
    StoredRecordJudgement& operator=(const StoredRecordJudgement&) = delete;
};
bool JudgingStoredRecord();

// ---- Host authorization program ("A") ------------------------------------------------

void HostAuthorizeProgram();

// ---- Batch and report operations and their schedule ------------------------

// Runs the batch or report operation whose code is in slot 31 (RequestText)
// over the stored transaction files: listings of the open batch and of the
// history files, the totals pass and the split of a settlement, the
// end-of-day totals file. code in: "SU" runs the totals pass of the entry of
// MerchantIndex with the settle mode set, anything else takes the code from
// slot 31; out: ESC (one character 27) when the run was stopped, else empty.
// result: the number of records taken into the settlement.
void BatchOperation(std::string& code, int32_t& result);

// Once per hour: due becomes non-zero when a scheduled job is due now.
void HourlySchedule(int32_t& due);

// Keeps the automatic-settlement state (slot 235); -1 runs the automatic
// settlement when it is due, 0 makes no request.
void AutoSettleTick(int32_t request);

}  // namespace nvx
