// The ISO 8583 modules of the German and European hosts: variant G (also
// serving merchants whose setup names Z) and variant H, reached through the
// family selector of processor code "^" and, for H, through processor code
// "z". Both keep an unanswered request in a reversal file that outlives the
// engine, recognise domestic debit cards by their tracks, and print receipts
// of their own; G writes the turnover file of settlement, H approves
// transactions offline and sends them later.
#pragma once
#include <cstdint>
#include <string>

#include "core/text_services.h"

namespace nvx {

// The module entries.
void IsoHostG();
void IsoHostH();
void Proc80();

// ---- Reversal store and card recognition ------------------------------------

// The reversal file: mode -1 keeps a copy of the request in HostRecord; 0
// looks for a copy handed to the module (mode becomes 1 and the copy the
// current request, or MessageBody becomes "080000" when networkFlag asks for
// network management); 99 drops the copy in hand (the one being reversed,
// else the request's own); any other mode finishes the copy being reversed
// (drops it and, unless networkFlag is set, brings back the request that
// waited behind it). code receives the message class of a found copy, entry
// its processor entry.
void ReversalCopyStore(int32_t& mode, int32_t& code, int32_t& entry, int32_t networkFlag);
// Keeps the copy of the request in HostRecord before it goes; false (why)
// when it could not be kept, and then the request must not go.
bool KeepReversalCopy(std::string& why);
// The request's own copy dropped: its message never left, or the module's
// reversal of it was answered.
void DropReversalCopyOfRequest();
// The exchange is over with its answer: the request's copy goes once the
// journal holds its message no more (its result is stored, or the message
// was never the journal's).
void DropCopyOfFinishedRequest();
// The exchange ends while the copy handed to the module stands (its
// reversal not taken back): the copy stays, to be reversed before the next
// request, and the request that waited behind it is the current one again,
// answered as not sent ("NO ANSWER", not approved). False when no request
// waits behind a copy.
bool PutBackRequestBehindStandingReversal();
// A new request: the copies of the last one are this program's no more.
void ForgetReversalCopies();
// The card class of the current card by its account prefix (1 to 7), -1 for a
// card that is refused, 0 when the merchant's variant is neither G nor H.
void ClassifyCard(int32_t& result);

// ---- Variant G/Z helpers -------------------------------------------------------

// The settlement counts and totals of the batch (slots 168, 169, 171, 173).
void GzTotals(int32_t onlineTotals);
// The three-digit point-of-service entry mode.
Text PosEntryMode();
// The two-digit point-of-service condition of a request; value brings the
// request's message type.
void PosConditionCode(Text& value, int32_t mismatch, int32_t networkState, int32_t repeatClass,
                      int32_t closeState, int32_t networkMessage, int32_t networkRequest);
// Moves the merchant's sequence number on (-1), reads it (0) or sets it from
// number (2), and publishes it in slot 34. A file that cannot be read or
// written answers false; one that cannot give the number the next message
// carries (0) or keep the host's (2) refuses that message
// (gh::NoteUntakenNumber).
bool NextSequenceNumber(int32_t mode, Text& number);
// The turnover file of a settlement without online totals and the blocks
// that carry it to the host (operations 5, 18 and 19).
void TurnoverExport(int32_t op, Text& record, int32_t& state, Text& result);
// The host took the whole turnover: its file is removed.
void TurnoverExportDone();
// The receipt of variant G.
void IsoReceiptG(int32_t mismatch, int32_t networkState, int32_t repeatClass);
// The receipt of variant H.
void GermanReceipt(int32_t cardState);

namespace gh {

// A text shorter than this is no ISO message.
inline constexpr int32_t kMessageLength = 33;
inline bool IsMessage(const Text& t) { return TextLength(t) >= kMessageLength; }

// Whether a message type is a transaction's own (an authorization, a
// financial request, a reversal), whose reply must answer its type and
// amount. Settlement and totals messages take their types from the code
// mapping, and the types of their replies are the host's.
inline bool TransactionMessage(const Text& type) {
    const Text messageClass = LeftText(type, 2);
    return messageClass == "01" || messageClass == "02" || messageClass == "04";
}

// Message bodies of the follow-ups.
inline const Text kNetworkBody = "080000";
inline const Text kReversalBody = "040000";

// Field n of a message by the merchant's definition (0: the message type);
// empty for a text that is no message.
Text Field(int32_t merchant, const Text& message, int32_t n);
// The host's verdict on a reversal that left in the exchange (of the
// module's own copy, or the journal's of a message the module keeps no copy
// of), told the journal: only a reply that answers the reversal (its type,
// trace number and identifiers) with a code that takes it back, for the
// amount reversed or none, or that names the original unknown to the host,
// finishes the journal's record; any other leaves the reversal standing. A
// void is the transaction itself, never its reversal: nothing is told.
void TellJournalOfReversalAnswer(int32_t merchant, const Text& sent, const Text& reply,
                                 int32_t txnType);
// Puts a value as field n; an empty value puts nothing.
void Put(int32_t merchant, Text& message, int32_t n, const Text& value);
void PutType(int32_t merchant, Text& message, const Text& type);
// The message in wire form (998) or back in text form (997).
Text Convert(int32_t merchant, const Text& message, int32_t code);

// The merchant's batch-file letter ("C" when it has none).
Text MerchantLetter(int32_t merchant);
// The trace-number file of a merchant ("S" + letter) read ahead (mode 0),
// advanced (-1), stepped back (-2), or set (2, value given).
Text TraceFile(int32_t merchant, int32_t mode, const Text& value = Text());
// A new message's trace number (TraceFile mode -1). A file that cannot be
// read or written gives none (an empty text), and the message is refused
// before it goes: RefuseUntakenTrace then puts the local refusal ("0" and
// the file's answer) into result and answers true, once; a new request
// forgets it (ForgetUntakenTrace).
Text TakeTrace(int32_t merchant);
bool RefuseUntakenTrace(Text& result);
void ForgetUntakenTrace();
// A file could not give or keep a number the message being built goes
// under (its answer in FileErrorText): the message is refused as by
// RefuseUntakenTrace.
void NoteUntakenNumber();
// The number a look ahead at the trace-number file gives, moved on by step
// and set as the file's number, in one hold of its lock
// (StepSequenceNumber); false when the file cannot be read or written.
bool StepTraceFile(int32_t merchant, const Text& step, Text& value);
// The floor-limit slot of a merchant entry.
int32_t FloorSlot(int32_t merchant);
// The lines of the reply-code text file, each after a "~", and one "~" more.
Text LoadReplyCodeTexts();
// The text of a reply code's line, or "Code: " and the code.
Text ReplyCodeText(const Text& texts, const Text& code);
// Slot 195 from NVXDATAB.EUC once.
void LoadConversionRate();
// Sets the currency text of the merchant's currency code (characters 28-30
// of its section-2 setup item) when it is not the one set last.
void UseCurrency(const Text& code);
// The online-totals flag of a merchant's section-2 setup item.
bool OnlineTotals(const Text& setup2);
// A fixed-width record: value written at 1-based position p, cut to width.
void PutAt(Text& record, int32_t p, int32_t width, const Text& value);
// Receipt lines through the receipt printer: a line, an empty line, and an
// amount line (the currency text in front of the amount; label is a message
// number, or 0 when text is the label).
void ReceiptLine(Text line);
void ReceiptBlank();
void ReceiptAmount(const Text& amount, int32_t label, const Text& text = Text());
// The amount lines of both receipts: a debit card's purchase, cash back and
// fee under a rule and their total, any other card's amount, and a
// restaurant's second amount (its label from the field's grid text) with the
// grand total.
void ReceiptAmounts(int32_t paymentType, int32_t industry);
// The copy's mark at the foot of both receipts: the merchant's copy, the
// declined copy, or an empty line for the cardholder's.
void ReceiptCopyMark(const Text& kind);
// The MENU entry of the transaction (slots 228 and 226).
Text TransactionName();
// The request field under a three-letter tag list, or def.
Text Tagged(const Text& tags, const Text& def = Text());

}  // namespace gh
}  // namespace nvx
