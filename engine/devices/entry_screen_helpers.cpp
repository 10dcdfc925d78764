#include "devices/entry_screen_helpers.h"

#include "core/amounts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr int32_t kNoVatProcessor = 'v';

bool AmountIncludesVat() { return ProcFetchNum(Option11Flag) != 0; }

}  // namespace

void ComputeVatField(int32_t n) {
    std::string rate = "VA2VT2";
    const int32_t rateField = FindTagValue(rate);
    const int32_t amountField = ProcFetchNum(AmountField) == -1 ? 0 : ProcFetchNum(AmountField);
    if (n < 1 || rateField == -1) return;
    if (ProcFetchNum(PurchaseCardFlag) == 0 ||
        (ProcFetchNum(InstallCode1) == kNoVatProcessor && ProcFetchNum(AccountField) != -1 &&
         ProcFetchNum(MerchantIndex) != 0)) {
        if (rateField >= 0) PutField(FormatAmountText2("0"), rateField);
        PutField(FormatAmountText2("0"), n);
        return;
    }
    const std::string amount = GetFieldAmount(amountField);
    const std::string r = NormalizeAmount(rate);
    // Units and cents are multiplied apart, so that the products stay within
    // the number texts' range.
    const int32_t len = TextLength(amount);
    const std::string units = len > 2 ? LeftText(amount, len - 2) : std::string("0");
    const std::string cents = len > 2 ? RightText(amount, 2) : amount;
    std::string p = AddNumText(MulNumText(units, r), "50");
    std::string q = AddNumText(MulNumText(cents, r), "50");
    if (!AmountIncludesVat()) {
        p = DivNumText(p, 100);
        q = DivNumText(q, 100);
    } else {
        int32_t divisor = TextToNum(r) + 10000;
        const int32_t digits = TextLength(p);
        if (digits > 8 || (digits > 7 && LeftText(p, 1) != "1")) {
            p += "0";
            q += "0";
            divisor /= 10;
        } else {
            p += "00";
            q += "00";
        }
        p = DivNumText(p, divisor);
        q = DivNumText(q, divisor);
    }
    const std::string vat = AddNumText(p, DivNumText(AddNumText(q, "50"), 100));
    PutField(FormatAmountText2(vat), n);
}

void ShowAmountTotal(int32_t a, int32_t b, std::string& base, std::string& item,
                     std::string& total) {
    const int32_t amountField = ProcFetchNum(AmountField);
    const int32_t baseField = amountField == -1 ? ProcFetchNum(ExtraAmountField) : amountField;
    base = GetFieldAmount(baseField);
    item = GetFieldAmount(b);
    total = base;
    if (AmountIncludesVat()) {
        item = "-" + item;
    } else if (a > amountField) {
        total = AddNumText(base, item);
    }
    // The console line of the total has no screen inside the library.
}

}  // namespace nvx
