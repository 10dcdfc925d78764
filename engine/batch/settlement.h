// The settlement of the open batches with their hosts: program "S" of the
// next-program loop, its close-out, the records of settlement requests, the
// batch cursor the settlement sends from, the lock of a batch letter while it
// is settled, and the automatic settlement that keeps the batches in step
// with the calendar.
#pragma once
#include <cstdint>
#include <string>

#include "batchfile/batch_door.h"

namespace nvx {

// ---- Program "S" ------------------------------------------------------------

// Runs one step of a settlement run; the option letter (slot 240) says where
// the run goes on. Returns after storing the next-program chain (slot 241).
void SettlementProgram();

// One settlement operation of the letter's processor module: the batch-end
// flag, the settle state and the host record go to slots 182, 175 and 53 and
// come back from them. Returns the batch-end flag.
int32_t RunSettleOp(int32_t op, std::string& settleState, std::string& hostRecord,
                    int32_t& batchEnd);

// Records the current settlement request in the settlement request files:
// k nonzero the file of message 535, k 0 the file of message 490 when the
// schedule mode asks for it. Request field 0 is left as it was.
void WriteSettleRequest(int32_t k);

// A processor module that finds, while it builds the settlement header,
// that a figure of the batch (its count or its total) is wider than the
// field its records give it refuses the settlement with the reason: nothing
// is sent and the batch stays open as it is. The program takes the reason
// after the header operation.
void RefuseSettlementFigures(const std::string& why);
// A module whose settlement file could not be written whole, flushed,
// closed and put in place refuses the run with what failed: the letter is
// answered "SETTLEMENT REFUSED - " and that text (files by their names), the
// batch stays as it is, and the run is not tried a second time.
void RefuseSettlementFile(const std::string& why);
// A module that keeps its own settlement record and finds that the repeat
// of a settlement sent before would not carry what was first sent holds the
// message back: the letter is answered as a settlement sent and never
// answered is ("ask the host"), its record stays, and the run is not tried
// a second time.
void RefuseSettlementSentBefore();

// The amounts the stored transaction the cursor handed out settles for, as
// its record operation reads them: the extra amount (slot 147), the amount
// it was approved for (149), the amount to settle (146), the reference
// amount (148) and, when its form has a second amount, the amount field
// rewritten as the amount with the second amount. The settlement sets them
// before each record; a module that reads its batch ahead sets them the
// same way to see the figures its records will carry.
void SettledRecordAmounts();

// The amount (slot 144, the VAT with it unless option 11 says otherwise) and
// the second amount (slot 145) of the transaction in the request fields, as
// the batch cursor sets them from a stored record's fields.
void StoredRecordAmounts();

// ---- The batch cursor ---------------------------------------------------------

// 0 opens the file named in slot 245 (request becomes -1 when it cannot),
// 99 closes it, any other value hands out the next stored transaction that
// belongs in the settlement (slot 56 = 0 when none is left; slot 182 = -1
// for the last one).
void NextBatchTransaction(int32_t& request);

// Appends to record, for each three-character entry of tagList, the request
// field it names formatted to its field-table width and kind: three blanks
// name the field at that position, an entry that sorts before "999" is that
// many blanks, any other is a field tag. An empty list becomes FieldCount
// entries of three blanks. mode 1 with settlement processor "4" narrows a
// 12-digit amount to 9.
void AppendTagFields(std::string& tagList, std::string& record, int32_t mode);

// The product of two digit texts of at least four characters (fixed-point
// figures with four decimals, such as a line item's quantity and unit price)
// divided by 1,000,000 and rounded half up, as a decimal text without
// leading zeros ("0" for none). result may be one of the factors.
void MultiplyRoundText(std::string& result, const std::string& p, const std::string& q);

// ---- The letter's lock ----------------------------------------------------------

// The lock of a batch letter, a flock on its batch stem + ".SLK". A
// settlement holds it exclusively from before its split to the end of its
// close-out; the host exchange of each transaction of the letter holds it
// shared from its probe until the request that made it ends, so that no
// settlement splits a batch that a transaction in flight still appends to
// (its record would be in no file once the close-out put the work files in
// place). Acquire and AcquireShared fail at once when another holder, in
// this process or another, is in the way. Every change of the open batch
// through the batch-file door holds the letter shared, unless this process
// holds it already.
using LetterLock = batchfile::LetterLock;

// The host exchange's probe of the letter's lock file at path: true when
// the transaction may go on, the lock then held shared until the request
// ends (ReleaseExchangeLetter). False while a settlement holds the letter or
// waits for it. A letter whose close-out an earlier process left unfinished
// is completed first, under its lock held alone.
bool HoldLetterForExchange(const std::string& path);
// What kept the last HoldLetterForExchange from the lock when its file could
// not be opened (a read-only directory): the file's name and the system's
// reason; empty when a settlement held the letter or waited for it.
std::string LetterLockFailure();
// Lets go of the letter this process's exchange holds; run when a request
// ends, and by a settlement of this process before it takes a letter.
void ReleaseExchangeLetter();

// Takes the letter's lock alone for a settlement of the batch stem (mark
// given: the settlement's mark, held with the letter, refuses every
// transaction at once while the settlement holds the letter) or for file
// work (no mark: transactions wait for it instead): at once when nobody
// holds it; while host exchanges of the letter hold it shared, or file work
// of another program holds it alone, they are waited for (no new
// transaction starts meanwhile) as long as a transaction may take with its
// host, three host time-outs, at least ten seconds; the wait blocks until a
// holder lets go. False when another settlement holds or waits for the
// letter, or the wait ran out.
bool AcquireLetterForSettlement(LetterLock& lock, const std::string& stemPath,
                                LetterLock* mark = nullptr);

// The letter held alone for a start's repair, a rollover or a close-out
// outside a settlement: nothing more is taken when this process holds it
// already (its settlement, or the start that rolls the letter over), else
// it is taken alone as file work, after the transactions in flight (which
// wait for it in turn, no longer than the door's wait). Not held while a
// settlement holds or waits for the letter, or when transactions were still
// in flight at the end of the wait: the work is then left to the next start
// or request.
class LetterAlone {
  public:
    explicit LetterAlone(const std::string& stemPath);
    bool Held() const { return held_; }

  private:
    LetterLock lock_;
    bool held_ = false;
};

// ---- Close-out that survives a crash ------------------------------------------------

// Completes the close-out that a process left unfinished for the batch stem
// (slot 244 + letter), if its marker is there, after ending a twin merge of
// the stem's open batch that a crash cut short; the caller holds the
// letter's lock or takes it here (takeLock). True when nothing is pending
// afterwards.
bool CompletePendingCloseOut(const std::string& stem, bool takeLock);
// Every letter of the setup.
void CompletePendingCloseOuts();

// Called after each step of a close-out has reached the disk (step numbers
// 1 on); a test build ends the process there to prove that the next process
// completes the close-out.
using CloseOutStepHook = void (*)(int32_t step);
void SetCloseOutStepHook(CloseOutStepHook hook);

// ---- A settlement sent and not yet closed out ----------------------------------------

// What a process records, flushed to the disk, before a settlement message
// of a letter leaves: the batch, the trace number, the message type and the
// totals, and what became of it. A process that finds the record of the same
// batch still sent or approved (it crashed before the close-out) sends the
// repeat form of the same message, never a fresh settlement of the batch. The
// close-out removes it.
struct PendingSettlement {
    enum State : char { Sent = 'S', Approved = 'A', Declined = 'D' };
    char state = Sent;
    std::string batch;
    std::string trace;
    std::string type;
    std::string totals;
    // How long the open batch was when the settlement's split read it (-1:
    // not known, a record of an older program): a repeat takes the records
    // within it and leaves the sales taken since open.
    int64_t splitLength = -1;
};

// The record's file beside the letter's batch (batch stem + ".SPR").
std::string PendingSettlementPath(const std::string& stemPath);
// How long the open batch of the letter at stemPath was when the running
// settlement split it; -1 when no settlement of this process splits it.
int64_t SettlementSplitLength(const std::string& stemPath);
// The batch stem of merchant index 0..11 as a data-directory path (slot 244
// and the merchant's letter); empty when the index has no letter.
std::string SettlementStemPath(int32_t merchantIndex);
// Whether there is a record; one that cannot be read is logged.
enum class PendingRead { None, Found, Damaged };
PendingRead ReadPendingSettlement(const std::string& stemPath, PendingSettlement& out);
// Written beside and renamed over, flushed; false when that failed.
bool WritePendingSettlement(const std::string& stemPath, const PendingSettlement& record);
// The same, saying what failed (the file and the system's reason).
bool WritePendingSettlement(const std::string& stemPath, const PendingSettlement& record,
                            std::string& why);

// Called at the moments around a settlement message: 1 once its record is
// on the disk (the message has not left), 2 once the host's answer to it is
// recorded. A test build ends the process there to prove that the next
// process settles the batch no second time.
using SettlementMomentHook = void (*)(int32_t moment);
void SetSettlementMomentHook(SettlementMomentHook hook);
void SettlementMoment(int32_t moment);

// ---- Automatic settlement -----------------------------------------------------------

// Keeps every letter's open batch in step with the calendar: automatic close
// records, the settlement test, the daily rollover and a fresh date line.
void AutoSettle();

}  // namespace nvx
