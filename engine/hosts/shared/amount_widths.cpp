// The table of the hosts' fixed-place amount fields and the check of an
// amount against them.
#include "hosts/shared/amount_widths.h"

#include "batch/settlement.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/text_services.h"
#include "hosts/shared/batch_pass.h"
#include "hosts/shared/record_fields.h"
#include "txn/summary_slots.h"

namespace nvx::hostrec {

namespace {

using P = AmountPlace;

// One row per field, in the order of AmountPlace; the places are those of
// each host's record table.
constexpr AmountWidth kAmountWidths[] = {
    {P::Proc40RequestAmount, "R", "request amount block", "amount", 7},
    {P::Proc40SettleTotal, "R", "R1 settlement record", "batch total", 9},
    {P::Proc42RequestAmount, "T", "request field record", "amount", 8},
    {P::Proc42FixedAmount, "T", "request fixed record", "amount (32-37)", 6},
    {P::Proc47RequestAmount, "Y", "request amount field", "amount", 7},
    {P::Proc47EarlierTotal, "Y", "reversal amount field", "amount first authorized", 7},
    {P::Proc47SettleNet, "Y", "settlement trailer 968", "net total", 8},
    {P::Proc47SettleReturns, "Y", "settlement trailer 968", "returns total", 8},
    {P::Proc25RequestAmount, "C", "request amount block", "amount", 7},
    {P::Proc25TipShort, "C", "request group 12", "second amount (1-5)", 5},
    {P::Proc25AmountLessTip, "C", "request group 12", "amount less the second (6-12)", 7},
    {P::Proc25TipLong, "C", "request group 12", "second amount (24-30)", 7},
    {P::Proc25P4SecondValue, "C", "request group P4", "second value", 7},
    {P::Proc25P4EarlierTotal, "C", "request group P4", "earlier total", 7},
    {P::Proc69SecondAmount, "o!*", "request group 0", "second amount", 7},
    {P::Proc38HeaderTotal, "P", "long settlement header", "net amount (part 9)", 8},
    {P::Proc55FileCashback, "a", "labelled file cash-back addendum", "cash back", 6},
    {P::Proc23CreditAmount, "A9", "credit-request line CRQ", "amount", 8},
    {P::Proc23DetailAmount, "A9", "settlement detail TAB", "amount (36-43)", 8},
    {P::Proc23DetailCharge, "A9", "settlement detail TAB (class 6)", "extra charge (130-137)", 8},
    {P::Proc23DetailTax, "A9", "settlement detail TAB", "tax (163-168)", 6},
    {P::Proc23AddendumAmount, "A9", "settlement addendum TAA (class 3)", "amount (40-47)", 8},
    {P::Proc23AddendumSecond, "A9", "settlement addendum TAA (class 3)", "second amount (120-127)",
     8},
    {P::Proc10CaptureAmount, "4", "capture main record", "amount with cash back (6-13)", 8},
    {P::Proc10CaptureCashback, "4", "capture main record (debit)", "cash back (99-103)", 5},
    {P::Proc10RequestCashback, "4", "debit request", "cash back", 5},
    {P::Proc34RequestAmount, "Kfhn", "request amount field", "amount", 7},
    {P::Proc34DetailAmount, "Lfhn", "settlement detail", "amount field", 8},
    {P::Proc34DetailSecond, "Lfhn", "settlement detail", "second amount", 8},
    {P::Proc66DebitTotal, "l", "debit message field 1", "total amount", 7},
    {P::Proc66DebitFee, "l", "debit message field 6", "debit fee", 6},
    {P::Proc66DetailAmount, "l", "data file detail line S", "amount (48-54)", 7},
    {P::Proc58DetailAmount, "d", "data file detail line C", "amount (42-48)", 7},
    {P::Proc58LineTotal, "d", "data file batch total line B", "amount total (29-37)", 9},
    {P::Proc58LineNet, "d", "data file batch total line B", "net without its sign (38-46)", 9},
    {P::Proc26DebitAmount, "D", "debit amount field", "amount with the setup amount", 7},
    {P::Proc26DebitCashback, "D", "debit amount field", "tip part", 6},
    {P::Proc26DetailNet, "D", "settlement detail 10", "amount less surcharge and tax (99-106)", 8},
    {P::Proc26DetailSurcharge, "D", "settlement detail 10", "surcharge (107-112)", 6},
    {P::Proc26DetailTax, "D", "settlement detail 10", "tax (113-118)", 6},
    {P::Proc26DetailAmount, "D", "settlement detail 10", "amount (119-126, 127-134)", 8},
    {P::Proc26RecordAmount, "D", "transaction record 14", "amount first authorized (37-47)", 11},
    {P::Proc26BatchTotal, "D", "batch trailer 90", "batch total (69-78)", 10},
    {P::Proc06DetailAmount, "0", "settlement detail", "amount field", 7},
    {P::Proc06DetailTotal, "0", "settlement detail (restaurant)", "amount", 7},
    {P::Proc06DetailSecond, "0", "settlement detail (restaurant)", "second amount", 5},
    {P::Proc42SettleNet, "T", "settlement header", "net total", 8},
    {P::Proc42SettleReturns, "T", "settlement header", "returns total", 8},
    {P::Proc42DetailAmount, "T", "settlement detail", "amount to settle", 8},
    {P::Proc42ReplyAmount, "T", "settlement detail", "amount behind the reply piece", 8},
    {P::Proc42DetailTotal, "T", "settlement detail (restaurant)", "amount", 8},
    {P::Proc42DetailSecond, "T", "settlement detail (restaurant)", "second amount", 8},
    {P::Proc42DetailTax, "T", "settlement detail (lodging)", "tax", 6},
    {P::Proc74RequestAmount, "t", "request amount group", "amount (field 14)", 8},
    {P::Proc74SettleNet, "t", "settlement header and close field 90", "net total", 10},
    {P::Proc74SettleReturns, "t", "settlement header and close field 90", "returns total", 10},
    {P::Proc74DetailTax, "t", "upload detail", "tax (field A6)", 8},
    {P::Proc45RequestTax, "W", "request amount field", "tax (add-on T)", 6},
    {P::Proc11DetailAmount, "5", "settlement detail record", "request amount", 7},
    {P::Proc31SettledAmount, "I", "settlement record H1", "settled amount (89-95)", 7},
    {P::Proc31Amount, "I", "settlement record H1", "amount (101-107)", 7},
    {P::Proc70DetailAmount, "p", "settlement file detail", "amount", 7},
    {P::Proc76BlockAmount, "sS", "settlement block detail", "amount to settle", 7},
    {P::Proc76BlockSettled, "sS", "settlement block detail", "settled amount (PS2000 piece)", 7},
    {P::Proc76BlockSecond, "sS", "settlement block detail", "second amount (restaurant)", 7},
    {P::Proc37CloseAmount, "O", "BC batch-close record", "amount", 8},
    {P::Proc75RecordAmount, "u", "fixed request record", "amount (44-50)", 7},
    {P::Proc71DetailAmount, "q", "settlement file detail 5", "amount (24-30)", 7},
    {P::Proc71BatchTotal, "q", "settlement file batch trailer 8", "batch total (25-33)", 9},
    {P::Proc71FileTotal, "q", "settlement file trailer 9", "batch total (19-29)", 11},
    {P::Proc47DetailAmount, "Y", "settlement detail 966", "amount to settle", 7},
    {P::Proc75RequestTax, "u", "request purchase-card block", "tax (36-44)", 9},
    {P::Proc75DetailTax, "u", "settlement detail purchase-card block", "tax (36-44)", 9},
    {P::Proc75DetailSecond, "u", "settlement detail restaurant data", "second amount", 8},
    {P::Proc75RequestSecond, "u", "request restaurant data", "second amount", 8},
    {P::Proc47DetailReference, "Y", "settlement detail 966", "reference amount behind the reply's piece", 7},
    {P::Proc23DetailRate, "A9", "settlement detail TAB of classes 4 and 5", "rate (185-189)", 5},
    {P::Proc47DetailApproved, "Y", "settlement detail 966", "approved amount behind the reply's piece", 7},
    {P::Proc75DetailLodgingCharge, "u", "settlement detail lodging data", "extra charges (CME)", 8},
    {P::Proc75DetailRentalCharge, "u", "settlement detail rental data", "extra charges (1-8)", 8},
    {P::Proc75DetailPickUpTime, "u", "settlement detail rental data", "pick-up time (43-48)", 6},
    {P::Proc75DetailReturnTime, "u", "settlement detail rental data", "return time (75-80)", 6},
    {P::Proc47DetailSecond, "Y", "settlement detail 966", "second amount", 7},
};

constexpr bool RowsInOrder() {
    int32_t n = 0;
    for (const AmountWidth& w : kAmountWidths)
        if (static_cast<int32_t>(w.place) != n++) return false;
    return n == static_cast<int32_t>(P::Proc47DetailSecond) + 1;
}
static_assert(RowsInOrder(), "one row per place, in the order of AmountPlace");

// The request being built holds an amount too wide for its place (noted),
// and the text of its refusal once the module gave it.
struct WideRequestState {
    bool noted = false;
    std::string refusal;
    void reset() { *this = WideRequestState{}; }
};
WideRequestState& WideRequest() {
    static WideRequestState s;
    return s;
}
void ResetWideRequest() { WideRequest().reset(); }
NVX_REGISTER_RESET(ResetWideRequest);

}  // namespace

const AmountWidth& WidthOf(AmountPlace place) { return kAmountWidths[static_cast<int32_t>(place)]; }

std::string TooWide(AmountPlace place, const std::string& amount) {
    const AmountWidth& w = WidthOf(place);
    if (FitsIn(amount, w.places)) return std::string();
    return "amount " + TrimLeftText(TrimRightText(amount)) + " wider than the " + w.field + " of " +
           w.codes + "'s " + w.message + ": " + std::to_string(w.places) + " places";
}

void StartRequestWidths() { WideRequest().reset(); }

bool RequestAmountFits(AmountPlace place, const std::string& amount) {
    const std::string why = TooWide(place, amount);
    if (why.empty()) return true;
    WriteLog("Request refused: " + why);
    WideRequest().noted = true;
    return false;
}

std::string WideRequestRefusal(int32_t message) {
    WideRequestState& s = WideRequest();
    if (!s.noted) return std::string();
    s.noted = false;
    s.refusal = MessageText(message);
    return "0" + s.refusal;
}

bool AnswersWideRequestRefusal(const std::string& reply) {
    const WideRequestState& s = WideRequest();
    return !s.refusal.empty() && reply == s.refusal;
}

std::string FirstWideBatchAmount(const std::vector<RecordAmount>& amounts) {
    std::string why;
    ReadBatchAhead([&] {
        // The figures as the record operation will read them: the settlement
        // sets the settled amounts and the record's summary slots (its tax
        // among them) before each record. Left as the run had them, a tax
        // an earlier request left would stand for every sale.
        SettledRecordAmounts();
        LoadRecordSlots();
        for (const RecordAmount& a : amounts) {
            why = TooWide(a.place, a.amount());
            if (!why.empty()) return false;
        }
        return true;
    });
    return why;
}

}  // namespace nvx::hostrec
