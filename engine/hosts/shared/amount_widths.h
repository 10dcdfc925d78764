// The fixed places every host record gives an amount, one row per module,
// message and field, and the one check of an amount against them. An amount
// with more digits than its places would keep only its lowest digits and
// reach the host as another, smaller amount ("0000000" for 100,000.00 in
// seven places), and a batch would keep as approved a sale the host never
// saw. So a module asks the check at the place it formats the amount: a
// request that does not fit is refused by the module's `LocalDecision`
// before anything goes out, and a settlement before its first record goes,
// with the batch kept whole.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nvx::hostrec {

// The answer of a request refused for an amount too wide for its field.
inline constexpr int32_t kMsgAmountTooHigh = 730;

// Every fixed-place amount field the check knows, named by the module
// entry that formats it.
enum class AmountPlace : int32_t {
    Proc40RequestAmount,    // "R": the request's amount block, the amount
    Proc40SettleTotal,      // "R": the "R1" record, the batch total
    Proc42RequestAmount,    // "T": the field record's amount field
    Proc42FixedAmount,      // "T": the fixed record at 32-37
    Proc47RequestAmount,    // "Y": the amount field, the amount
    Proc47EarlierTotal,     // "Y": the amount field of a reversal, the amount first authorized
    Proc47SettleNet,        // "Y": the settlement trailer "968", the net total
    Proc47SettleReturns,    // "Y": the settlement trailer "968", the returns' total
    Proc25RequestAmount,    // "C": the amount block, the amount
    Proc25TipShort,         // "C": group "12", the second amount at 1-5
    Proc25AmountLessTip,    // "C": group "12", the amount less the second amount at 6-12
    Proc25TipLong,          // "C": group "12", the second amount at 24-30
    Proc25P4SecondValue,    // "C": group "P4", the first amount behind the group
    Proc25P4EarlierTotal,   // "C": group "P4", the last amount behind the group
    Proc69SecondAmount,     // "o", "!", "*": merchant 3's group "0", the second amount
    Proc38HeaderTotal,      // "P": the long settlement header, the batch's net amount
    Proc55FileCashback,     // "a": the labelled file's cash-back addendum, the amount
    Proc23CreditAmount,     // "A", "9": the credit-request line "CRQ", the amount
    Proc23DetailAmount,     // "A", "9": the settlement detail "TAB" at 36-43
    Proc23DetailCharge,     // "A", "9": the "TAB" of class 6 at 130-137, the extra charge
    Proc23DetailTax,        // "A", "9": the "TAB" at 163-168, the tax
    Proc23AddendumAmount,   // "A", "9": the addendum "TAA" of class 3 at 40-47
    Proc23AddendumSecond,   // "A", "9": the "TAA" of class 3 at 120-127, the second amount
    Proc10CaptureAmount,    // "4": the capture format's main record at 6-13, the amount
    Proc10CaptureCashback,  // "4": the capture format's main record of a debit at 99-103
    Proc10RequestCashback,  // "4": the debit request's cash back behind its last FS
    Proc34RequestAmount,    // "K", "f", "h", "n": the amount field behind its FS
    Proc34DetailAmount,     // "L", "f", "h", "n": the settlement detail, the amount field
    Proc34DetailSecond,     // "L", "f", "h", "n": the settlement detail, the second amount
    Proc66DebitTotal,       // "l": the debit message, field 1 behind "B"
    Proc66DebitFee,         // "l": the debit message, field 6 behind "s"
    Proc66DetailAmount,     // "l": the data file's detail line "S" at 48-54
    Proc58DetailAmount,     // "d": the data file's detail line "C" at 42-48
    Proc58LineTotal,        // "d": the data file's batch total line "B" at 29-37
    Proc58LineNet,          // "d": the batch total line's net without its sign at 38-46
    Proc26DebitAmount,      // "D": the debit amount field, the amount with the setup's amount
    Proc26DebitCashback,    // "D": the debit amount field, the tip part
    Proc26DetailNet,        // "D": settlement file record "10" at 99-106
    Proc26DetailSurcharge,  // "D": settlement file record "10" at 107-112
    Proc26DetailTax,        // "D": settlement file record "10" at 113-118
    Proc26DetailAmount,     // "D": settlement file record "10" at 119-126 and 127-134
    Proc26RecordAmount,     // "D": settlement file record "14" at 37-47
    Proc26BatchTotal,       // "D": settlement file batch trailer "90" at 69-78
    Proc06DetailAmount,     // "0": the settlement detail, the amount field
    Proc06DetailTotal,      // "0": the restaurant detail's amount
    Proc06DetailSecond,     // "0": the restaurant detail's second amount
    Proc42SettleNet,        // "T": the settlement header, the net total
    Proc42SettleReturns,    // "T": the settlement header, the returns' total
    Proc42DetailAmount,     // "T": the settlement detail, the amount to settle
    Proc42ReplyAmount,      // "T": the detail of a late header, the amount behind the reply piece
    Proc42DetailTotal,      // "T": the restaurant detail's amount
    Proc42DetailSecond,     // "T": the restaurant detail's second amount
    Proc42DetailTax,        // "T": the lodging detail's tax
    Proc74RequestAmount,    // "t": the amount group, field "14"
    Proc74SettleNet,        // "t": field "90" of the header and the close, the net total
    Proc74SettleReturns,    // "t": field "90" of the header and the close, the returns' total
    Proc74DetailTax,        // "t": the upload detail's field "A6", the tax
    Proc45RequestTax,       // "W": the amount field's add-on "T", the tax
    Proc11DetailAmount,     // "5": the settlement detail record, the request amount
    Proc31SettledAmount,    // "I": the settlement record "H1" at 89-95
    Proc31Amount,           // "I": the settlement record "H1" at 101-107
    Proc70DetailAmount,     // "p": the settlement file's detail, the sale's amount
    Proc76BlockAmount,      // "s", "S": the settlement block's detail, the amount to settle
    Proc76BlockSettled,     // "s", "S": the detail's PS2000 piece, the settled amount
    Proc76BlockSecond,      // "s", "S": the detail's restaurant suffix, the second amount
    Proc37CloseAmount,      // "O": the "BC" batch-close record, each amount
    Proc75RecordAmount,     // "u": the fixed request record at 44-50
    Proc71DetailAmount,     // "q": the settlement file's detail "5" at 24-30
    Proc71BatchTotal,       // "q": the settlement file's batch trailer "8" at 25-33
    Proc71FileTotal,        // "q": the settlement file's file trailer "9" at 19-29
    Proc47DetailAmount,     // "Y": the settlement detail "966", the amount to settle
    Proc75RequestTax,       // "u": the request's purchase-card block at 36-44, the tax
    Proc75DetailTax,        // "u": the settlement detail's purchase-card block at 36-44, the tax
    Proc75DetailSecond,     // "u": the restaurant detail's industry data, the second amount
    Proc75RequestSecond,    // "u": the restaurant request's industry data, the second amount
    Proc47DetailReference,  // "Y": the settlement detail "966" behind the reply's piece, slot 148
    Proc23DetailRate,       // "A", "9": the "TAB" of classes 4 and 5 at 185-189, slot 16
    Proc47DetailApproved,   // "Y": the settlement detail "966" behind the reply's piece, slot 149
    Proc75DetailLodgingCharge,  // "u": the lodging or cruise detail's industry data, "CME"
    Proc75DetailRentalCharge,   // "u": the auto-rental detail's industry data at 1-8, "CME"
    Proc75DetailPickUpTime,     // "u": the auto-rental detail's industry data at 43-48, "CMg"
    Proc75DetailReturnTime,     // "u": the auto-rental detail's industry data at 75-80, "cmg"
    Proc47DetailSecond,         // "Y": the settlement detail "966" before its second FS, slot 145
};

struct AmountWidth {
    AmountPlace place;
    const char* codes;    // the processor codes whose records hold the field
    const char* message;  // the message or record
    const char* field;    // the field in it
    int32_t places;       // the sign of a negative amount takes one of them; a field
                          // whose sign rides on its last digit (over-punched) is
                          // checked with the amount without its sign
};

// The row of a place.
const AmountWidth& WidthOf(AmountPlace place);

// Why the amount does not fit its place ("amount 10000000 wider than ...'s
// 7 places"), empty when it fits: its digits without leading zeros, and
// the sign's place when negative, at most the places.
std::string TooWide(AmountPlace place, const std::string& amount);

// ---- Requests ------------------------------------------------------------

// The request being built has no amount too wide yet: a module that asks
// RequestAmountFits calls it at its build's first field call, so that a
// note left by a request that never reached `LocalDecision` (approved at
// the counter under the floor) refuses no later one.
void StartRequestWidths();

// Whether the amount fits its place in the request being built; one that
// does not is logged and noted for WideRequestRefusal.
bool RequestAmountFits(AmountPlace place, const std::string& amount);

// The module's answer in `LocalDecision`: "0" and the text of the message
// when the request being built holds an amount too wide for its place, so
// that the exchange refuses it and sends nothing; empty otherwise. The
// note is spent.
std::string WideRequestRefusal(int32_t message = kMsgAmountTooHigh);

// Whether the reply being worded is the refusal WideRequestRefusal gave to
// the request being built: the exchange hands it to the module's answer
// operation as it hands a host's reply, and a module whose answer operation
// reads its host's reply at fixed places shows the refusal as it stands
// instead. It holds until the module's next request starts.
bool AnswersWideRequestRefusal(const std::string& reply);

// ---- Settlements ---------------------------------------------------------

// One amount a settlement record takes from each transaction of the batch,
// read from the slots the batch cursor fills.
struct RecordAmount {
    AmountPlace place;
    std::function<std::string()> amount;
};

// Reads the batch ahead with the batch cursor (ReadBatchAhead) and gives
// why the first transaction with an amount too wide for its place cannot
// be settled, empty when every amount fits. Each transaction's slots are
// set as the settlement sets them for its record operation (the settled
// amounts, the summary slots) before its amounts are read. A settlement operation calls it
// before its first record goes, and refuses with the reason
// (RefuseSettlementFigures): a record found too wide later would leave the
// host with part of the batch.
std::string FirstWideBatchAmount(const std::vector<RecordAmount>& amounts);

}  // namespace nvx::hostrec
