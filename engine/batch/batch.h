// What the engine's other subsystems may call of the batch and settlement
// programs: card identification and routing, the choice of the processor
// entry, the sequence-number files, the judgement of a host's answer, the
// host authorization program, the batch-file search and update of a stored
// transaction, the request files of the unattended file interface and the
// batch operations with their schedule.
#pragma once
#include <cstdint>
#include <string>

#include "batch/batch_helpers.h"

namespace nvx {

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
// value, -2 count back, others count on.
void SeqNumberFile(std::string& value, std::string& second, int32_t mode);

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

// ---- Host authorization program ("A") ------------------------------------------------

void HostAuthorizeProgram();

// ---- Batch files, request files and batch operations ----------------------------

// The next request file waiting in the request directory (slot 249), with
// its directory; empty when none waits. Badly named or too short request
// files are answered and removed on the way. last becomes -1 when no further
// request file waits behind the one returned, else 0.
void NextRequestFile(std::string& name, int32_t& last);

// Finds in the open batch the stored transaction that the current request
// (classified, its fields in the request slots) refers to. flag in: non-zero
// asks for the stored line to be updated in place; out: -1 found, 0 not
// found. An update that was found but could not be put in place (the batch
// not rewritten) leaves its error text in FileErrorText (slot 294), so that
// no caller reports a change that did not happen.
void FindBatchTransaction(int32_t& flag, const std::string& code);
// The same search, keeping the receipt block of slot 49.
void FindBatchTransaction2(int32_t& flag, const std::string& code);

// Runs one batch operation ("SU": the open-batch totals of the merchant of
// MerchantIndex into slots 170 and 167); result 0 when it ran.
void BatchOperation(const std::string& operation, int32_t& result);

// Once per hour: due becomes non-zero when a scheduled job is due now.
void HourlySchedule(int32_t& due);

// Keeps the automatic-settlement state (slot 235); -1 runs the automatic
// settlement when it is due, 0 makes no request.
void AutoSettleTick(int32_t request);

}  // namespace nvx
