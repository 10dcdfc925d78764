// The check of an amount against the fixed-place amount field its module
// declared, and the field's text.
#include "hosts/shared/amount_widths.h"

#include "batch/settlement.h"
#include "core/amounts.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/shared/batch_pass.h"
#include "hosts/shared/record_fields.h"
#include "txn/summary_slots.h"

namespace nvx::hostrec {

namespace {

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

std::string TooWide(const AmountField& f, const std::string& amount) {
    const bool fits = f.sign == AmountSign::Overpunched ? FitsIn(AbsNumText(amount), f.places)
                                                        : FitsIn(amount, f.places);
    if (fits) return std::string();
    return "amount " + TrimLeftText(TrimRightText(amount)) + " wider than the " + f.field + " of " +
           f.codes + "'s " + f.message + ": " + std::to_string(f.places) + " places";
}

std::string AmountText(const AmountField& f, const std::string& amount) {
    return f.sign == AmountSign::Overpunched ? FormatAmountField(amount, f.places)
                                             : FormatSignedAmount(amount, f.places);
}

void PlaceAmount(std::string& record, const AmountField& f, const std::string& amount) {
    PlaceAt(record, f.at, AmountText(f, amount), f.places);
}

void StartRequestWidths() { WideRequest().reset(); }

bool RequestAmountFits(const AmountField& f, const std::string& amount) {
    const std::string why = TooWide(f, amount);
    if (why.empty()) return true;
    WriteLog("Request refused: " + why);
    WideRequest().noted = true;
    return false;
}

std::string RequestAmountText(const AmountField& f, const std::string& amount) {
    RequestAmountFits(f, amount);
    return AmountText(f, amount);
}

void PlaceRequestAmount(std::string& record, const AmountField& f, const std::string& amount) {
    RequestAmountFits(f, amount);
    PlaceAmount(record, f, amount);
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

std::string UnsettleableRequestRefusal(const std::vector<RecordAmount>& amounts, int32_t message) {
    const int32_t type = ProcFetchNum(TxnType);
    if (type == TxnKind::VoidOrForce || type == TxnKind::Command || ProcFetchNum(ReversalFlag) != 0)
        return std::string();
    // Only the records of the module the merchant settles with hold the
    // sale's amounts.
    const int32_t settles = ProcFetchNum(MerchantProcessor2 + ProcFetchNum(MerchantIndex));
    std::string why;
    WithSlotsKept([&] {
        // The figures as the settlement's record operation will read them
        // from the sale once it is stored: as the batch cursor hands it
        // out, then as the settlement sets them (FirstWideBatchAmount).
        StoredRecordAmounts();
        SettledRecordAmounts();
        LoadRecordSlots();
        for (const RecordAmount& a : amounts) {
            if (settles <= 0 ||
                std::string(a.place.codes).find(static_cast<char>(settles)) == std::string::npos)
                continue;
            why = TooWide(a.place, a.amount());
            if (!why.empty()) return;
        }
    });
    if (why.empty()) return std::string();
    WriteLog("Request refused: its settlement could not carry it: " + why);
    WideRequest().noted = true;
    return WideRequestRefusal(message);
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
