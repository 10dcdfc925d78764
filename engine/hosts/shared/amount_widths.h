// The declaration of a host record's fixed-place amount field and the one
// check of an amount against it. An amount with more digits than its
// places would keep only its lowest digits and reach the host as another,
// smaller amount ("0000000" for 100,000.00 in seven places), and a batch
// would keep as approved a sale the host never saw. So each module declares
// each of its fixed amount fields once (message, field, place, width), and
// both its record builder and the check read that declaration: a request
// that does not fit is refused by the module's `LocalDecision` before
// anything goes out, and a settlement before its first record goes, with
// the batch kept whole.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nvx::hostrec {

// The answer of a request refused for an amount too wide for its field.
inline constexpr int32_t kMsgAmountTooHigh = 730;

// Where a field carries the sign of a negative amount.
enum class AmountSign {
    Leading,      // "-" in the first place, taking one of the places
    Overpunched,  // on the last digit ("}", "J".."R"), taking no place of its own
};

// One fixed-place amount field of a module's message or record, declared
// where the module builds it.
struct AmountField {
    const char* codes;    // the processor codes whose records hold the field
    const char* message;  // the message or record
    const char* field;    // the field in it
    int32_t places;
    int32_t at = 0;  // its first position in its record (1-based) where the builder
                     // places it there; 0 where it follows the piece before it
    AmountSign sign = AmountSign::Leading;
};

// A field is the one its module declared: two are the same only when they
// are one declaration.
inline bool operator==(const AmountField& a, const AmountField& b) { return &a == &b; }

// Why the amount does not fit the field ("amount 10000000 wider than ...'s
// 7 places"), empty when it fits: its digits without leading zeros, and
// the sign's place when negative and the sign leads, at most the places.
std::string TooWide(const AmountField& field, const std::string& amount);

// The amount in the field's places: zero-filled, its sign as the field
// carries it. The caller has checked that it fits (TooWide, or
// RequestAmountFits for a request).
std::string AmountText(const AmountField& field, const std::string& amount);

// Places the amount (AmountText) into the record at the field's position.
void PlaceAmount(std::string& record, const AmountField& field, const std::string& amount);

// ---- Requests ------------------------------------------------------------

// The request being built has no amount too wide yet: a module that asks
// RequestAmountFits calls it at its build's first field call, so that a
// note left by a request that never reached `LocalDecision` (approved at
// the counter under the floor) refuses no later one.
void StartRequestWidths();

// Whether the amount fits its field in the request being built; one that
// does not is logged and noted for WideRequestRefusal.
bool RequestAmountFits(const AmountField& field, const std::string& amount);

// The amount in the field's places for the request being built, checked
// first (RequestAmountFits): one that does not fit is noted, and the
// request it would go out in is refused before anything is sent.
std::string RequestAmountText(const AmountField& field, const std::string& amount);

// Places the amount (RequestAmountText) into the record at the field's
// position.
void PlaceRequestAmount(std::string& record, const AmountField& field, const std::string& amount);

// The module's answer in `LocalDecision`: "0" and the text of the message
// when the request being built holds an amount too wide for its field, so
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
    const AmountField& place;
    std::function<std::string()> amount;
};

// The module's answer in `LocalDecision` when its settlement records hold
// an amount in fewer places than its request does: "0" and the text of the
// message when an amount that its settlement would take from the sale being
// authorized (each set as the settlement sets it, SettledRecordAmounts) is
// too wide for its field, so that the sale is refused with nothing sent
// rather than approved into a batch that no settlement could then carry;
// empty otherwise. Only the fields of the module the merchant settles
// with (its second processor code among the field's codes) are asked.
// Voids, reversals and commands bring no amount of their own to settle and
// are never refused here.
std::string UnsettleableRequestRefusal(const std::vector<RecordAmount>& amounts,
                                       int32_t message = kMsgAmountTooHigh);

// Reads the batch ahead with the batch cursor (ReadBatchAhead) and gives
// why the first transaction with an amount too wide for its field cannot
// be settled, empty when every amount fits. Each transaction's slots are
// set as the settlement sets them for its record operation (the settled
// amounts, the summary slots) before its amounts are read. A settlement
// operation calls it before its first record goes, and refuses with the
// reason (RefuseSettlementFigures): a record found too wide later would
// leave the host with part of the batch.
std::string FirstWideBatchAmount(const std::vector<RecordAmount>& amounts);

}  // namespace nvx::hostrec
