#include "txn/amount_rules.h"

#include "core/amounts.h"
#include "core/number_text.h"
#include "core/request_fields.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/entry_helpers.h"
#include "txn/showf.h"

namespace nvx {

namespace {
constexpr int32_t kMsgInvalidAmount = 22;
constexpr int32_t kMsgInvalidRequest = 166;
constexpr int32_t kMsgTolerance = 735;
constexpr int32_t kLongestAmount = 9;

bool Listed(const std::string& list, const std::string& code) {
    return !code.empty() && FindText(list, code) > 0;
}
}  // namespace

bool AmountTextWellFormed(const std::string& text) {
    const std::string decimal = LeftText(ProcFetch(DecimalChar), 1);
    const std::string t = TrimRightText(TrimLeftText(text));
    size_t i = 0;
    if (!t.empty() && t[0] == '-') i = 1;
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (!point && (c == '.' || (!decimal.empty() && c == decimal[0]))) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

int32_t AmountItemRule(int32_t& item, std::string& text, std::string& amountOut) {
    const int32_t origin = item;
    const int32_t type = FormNum(item, FormType);
    const int32_t decimals = type == kFieldTypeAmount4 ? 4 : 2;
    const int32_t amountField = ProcFetchNum(AmountField);
    const int32_t amount2Field = ProcFetchNum(Amount2Field);
    const std::string code = ProcFetch(RequestText);
    const std::string tag = FormText(item, FormTag);
    const std::string nextTag = FormText(item + 1, FormTag);
    int32_t msg = 0;

    // Letters in an amount would be read as the digits before them.
    if (!text.empty() && !AmountTextWellFormed(text)) return kMsgInvalidAmount;

    std::string amount = NormalizeDecimals(text, decimals);
    std::string second = amount;
    if (TextLength(amount) >= FormNum(item, FormWidth) && FormNum(item, FormWidth) > 0) {
        msg = kMsgInvalidAmount;
    } else if (item == ProcFetchNum(ExtraAmountField) && amountField >= 0) {
        second = GetFieldAmount(amountField);
        if (ProcFetchNum(MerchantIndex) > 6) {
            if (CompareAmounts(amount, second) > 0) msg = kMsgInvalidRequest;
        } else {
            second = AddNumText(amount, second);
            if (ProcFetchNum(PaymentType) == 2 && code != "DB") second = AddNumText(second, ProcFetch(DebitExtraAmount));
        }
    }
    if (ProcFetchNum(RunMode) == 'C' && item == amountField) {
        const std::string base = MidTextFrom(ProcFetch(TxnStatus), 2);
        text = SubNumText(amount, base);
        if (LeftText(text, 1) == "-") {
            text = MidTextFrom(text, 2);
        } else if (ProcFetchNum(MerchantIndex) == 0 && ProcFetchNum(IndustryClass) == 2) {
            std::string a, b, c;
            SplitTildeText(a, b, c);
            second = AddNumText(c, text);
            int32_t over = 0;
            CheckAmountTolerance(over, second, base);
            if (over > 0) {
                int32_t answer = 0;
                AskRetry(kMsgTolerance, 0, answer);
                if (answer != -1) msg = kMsgTolerance;
            }
        }
    }
    if (item == amount2Field && amountField >= 0) {
        const std::string base = GetFieldAmount(amountField);
        if (CompareAmounts(amount, "2000") > 0 && CompareAmounts(amount, MulNumText(base, "2")) > 0 &&
            AmountSign(base) != 0) {
            int32_t answer = 0;
            AskRetry(kMsgInvalidAmount, 0, answer);
            if (answer != 0) msg = kMsgInvalidAmount;
        }
    }
    second.clear();
    std::string third;
    if (msg != 0) {
        if (item == amountField) amountOut = amount;
        return msg;
    }
    const std::string maximum = ProcFetch(MaximumAmount);
    const bool limited = !TrimLeftText(maximum).empty();
    auto atLimit = [&](const std::string& v) { return limited && !v.empty() && CompareAmounts(v, maximum) >= 0; };
    if (TextLength(TrimLeftText(text)) > kLongestAmount || atLimit(amount) || atLimit(third) || atLimit(second) ||
        LeftText(amount, 1) == "-") {
        msg = kMsgInvalidAmount;
    } else if (item == amount2Field && limited &&
               CompareAmounts(AddNumText(amount, PercentOfNumText(amount)), maximum) >= 0) {
        msg = kMsgInvalidAmount;
    } else {
        const int32_t payment = ProcFetchNum(PaymentType);
        const std::string proc(1, static_cast<char>(ProcFetchNum(ProcessorCode) & 0xFF));
        const bool zeroAllowed =
            FindText("49AHMPXcevy", proc) > 0 && Listed("C4 C6 CO GA GO", code) && code.size() == 2;
        if (nextTag != "AME" && tag != "AMF" && payment != 2 && payment != 4 && AmountSign(amount) == 0 &&
            amount2Field < 0 && item == amountField && !zeroAllowed)
            msg = kMsgInvalidRequest;
    }
    if (msg == 0) {
        if (!(UpperText(tag) == "CMX" && GetField(item).empty())) {
            text = FormatAmountText(amount, type == kFieldTypeAmount ? 2 : 1, decimals);
            PutField(text, item);
        }
        if (ProcFetchNum(RunMode) == 'T' && item + 1 == amount2Field) ++item;
        const bool counterpart = tag == "AME";
        const bool source = nextTag == "AME";
        if (counterpart || source) {
            const int32_t rate = ProcFetchNum(AmeRate);
            if (AmountSign(amount) == 0 && (rate == 0 || counterpart)) {
                msg = kMsgInvalidRequest;
            } else if (AmountSign(amount) != 0) {
                if (source) {
                    const std::string other = rate != 0 ? DivNumText(MulNumText(amount, "100"), rate) : "0";
                    PutField(FormatAmountText2(other), item + 1);
                    ++item;
                } else if (item > 0) {
                    PutField(FormatAmountText2(DivNumText(MulNumText(amount, NumToText(rate)), 100)), item - 1);
                }
            }
        }
    }
    if (origin == amountField) amountOut = amount;
    return msg;
}

}  // namespace nvx
