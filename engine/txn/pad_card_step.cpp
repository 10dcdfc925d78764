/*
 * Works out what the customer deals with at the PIN pad. One part adds the current form's amounts
 * as decimal text and shows the total on a status line; the other decides from payment type,
 * industry and request code whether the card is read there. Both read the request's slots, and a
 * debit total is also written back among the request fields.
 */
#include "txn/pad_card_step.h"

#include "core/amounts.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/showf.h"

namespace nvx {

namespace {

constexpr int32_t kMsgTotal = 30;
constexpr int32_t kMsgFee = 31;
constexpr int32_t kTotalLineWidth = 38;
constexpr int32_t kFeeColumns = 20;

bool OneOf(const std::string& code, std::initializer_list<const char*> codes) {
    for (const char* c : codes)
        if (code == c) return true;
    return false;
}

}  // namespace

void FormAmountTotal() {
    const int32_t type = ProcFetchNum(TxnType);
    const int32_t industry = ProcFetchNum(IndustryClass);
    const bool debit = ProcFetchNum(PaymentType) == Payment::Debit;
    if (type <= TxnKind::None || type == TxnKind::Command ||
        !(industry == Industry::Gas || industry == Industry::FuelPump || debit))
        return;
    const std::string code = ProcFetch(RequestText);
    const int32_t n = ProcFetchNum(FieldCount);
    std::string sum = "0";
    // The count comes from a slot, so the second bound keeps the loop inside the request's fields.
    for (int32_t k = 0; k < n && k < kRequestFieldCount; ++k) {
        if (FormNum(k, FormType) == kFieldTypeAmount)
            sum = AddNumText(sum, NormalizeDecimals(GetField(k), 2));
    }
    const std::string fee = NormalizeDecimals(ProcFetch(DebitExtraAmount), 2);
    // With amounts of 10.00 and a fee of 1.50, "DB" totals 10.00 and other debit codes 11.50.
    if (debit && code != "DB") sum = AddNumText(sum, fee);
    const std::string total = FormatAmountText2(sum);
    // Index n lies just past the fields summed above, so a repeated run with the same count does
    // not add the old total in.
    if (debit && n >= 0 && n < kRequestFieldCount) PutField(total, n);
    std::string line = SpaceText(kTotalLineWidth);
    RightJustifyInto(line, MessageText(kMsgTotal) + "=" + ProcFetch(CurrencyText) + total);
    if (debit && code == "DB" && AmountSign(fee) != 0) {
        std::string head = MessageText(kMsgFee) + "(" + FormatAmountText2(fee) + ")";
        head.resize(kFeeColumns, ' ');
        // The fee text takes columns 1 to 20, cut or padded to fit, and the total keeps the last
        // 18 of the 38.
        line = head + MidTextFrom(line, kFeeColumns + 1);
    }
    ShowStatus(line, 0, 0, 0);
}

bool CardTakenOnPad(const std::string& code) {
    const std::string first = LeftText(code, 1);
    switch (ProcFetchNum(PaymentType)) {
        case Payment::Credit: {
            const int32_t industry = ProcFetchNum(IndustryClass);
            return (industry == Industry::Gas || industry == Industry::FuelPump) &&
                   ProcFetchNum(PinPadMode) == -1;
        }
        case Payment::Ebt:
            return first == "E" && code != "Et";
        case Payment::Debit:
            return first == "D" && !OneOf(code, {"Dk", "Df", "Ds", "Dt", "Dv"});
        default:
            return false;
    }
}

}  // namespace nvx
