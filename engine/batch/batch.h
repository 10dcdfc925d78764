// What the engine's other subsystems may call of the batch-file subsystem:
// the engine's file names, the search of the open batch files for the
// stored transaction a request refers to (with its rewrite in place), the
// lock that keeps appends and rewrites of one batch apart, the answer writer
// and the request-file interface, the utility requests and the routing
// program with its answer step.
#pragma once
#include <cstdint>
#include <string>

#include "batch/batch_helpers.h"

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

// Moves the work file that an update pass left beside the named batch file
// (its name with the work-file extension) over the batch file, keeping the
// lines that were appended to the batch since the pass. False when there is
// no work file or the batch was rewritten meanwhile (the work file is then
// left and logged).
bool CommitBatchWorkFile(const std::string& batchName);

// An exclusive lock held by every append to and every rewrite of one batch
// file, on a lock file beside it (the batch itself is replaced by renames,
// so it cannot carry the lock). Waits until the lock is free.
class BatchFileLock {
  public:
    explicit BatchFileLock(const std::string& batchPath);
    ~BatchFileLock();
    BatchFileLock(const BatchFileLock&) = delete;
    BatchFileLock& operator=(const BatchFileLock&) = delete;
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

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

// ---- Card routing and authorization results --------------------------------
// Built with the host exchange in this subsystem; declared here so that every
// caller reaches them through the subsystem's one header.

// Identifies the card of the account text (empty: the request's account
// field) and routes it to its processor entry (slots 24, 33, 39 to 42).
void IdentifyCard(std::string& text);
// Selects the processor entry that the request names (mode 99 routes by
// card, -1 only finds it); mode comes back as the entry or -1.
void SelectProcessorEntry(int32_t& mode);
// Judges the processor's answer: ok becomes -1 (approved) or 0.
void CheckAuthApproval(int32_t& ok);
// Builds the answer text from the response and the processor's answer and
// judges it (ok non-zero afterwards: approved); extra receives the slot-303
// text or stays empty.
void BankMessage(std::string& text, int32_t& ok, std::string& extra);
// Appends the address-verification result text to an answer text.
void AVSResultText(std::string& text);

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
