/*
 * Checks an amount keyed into an item of an entry screen and fills the fields that depend on it.
 * AmountItemRule goes from the form of the text through comparisons with the main amount, the
 * amount group, the maximum and the zero rule to storing the formatted amount and its linked
 * fields. CmeRule and StayEndDate add further fields in particular run modes. The functions share
 * state through the slots read by ProcFetch; a negative field number there means the field is
 * absent, and the run mode is a character code.
 */
#include "txn/amount_rules.h"

#include "core/amounts.h"
#include "core/dates.h"
#include "core/number_text.h"
#include "core/request_fields.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/entry_screen_helpers.h"
#include "txn/entry_helpers.h"
#include "txn/showf.h"
#include "txn/summary_slots.h"

namespace nvx {

namespace {
constexpr int32_t kMsgInvalidAmount = 22;
constexpr int32_t kMsgInvalidRequest = 166;
constexpr int32_t kMsgTolerance = 735;
constexpr int32_t kLongestAmount = 9;
constexpr int32_t kMsgGroupTooHigh = 730;

bool Listed(const std::string& list, const std::string& code) {
    return !code.empty() && FindText(list, code) > 0;
}
// The "CME" field of a stored record: the amount the record adds to what was
// already charged (the third part of slot 48).
void CmeRule(int32_t item, const std::string& amount) {
    std::string a, b, charged;
    SplitTildeText(a, b, charged);
    std::string cme = "CME";
    const int32_t cmeField = FindTagValue(cme);
    std::string saved;
    if (cmeField >= 0) saved = NormalizeAmount(ProcFetch(EntryField0Copy + cmeField));
    const int32_t run = ProcFetchNum(RunMode);
    const int32_t amountField = ProcFetchNum(AmountField);
    // With 100 charged and 20 saved, a new amount of 130 gives 130 - 100 + 20 = 50; an amount
    // below 100 puts the saved 20 back.
    if (run == 'C' && item == amountField && cmeField >= 0) {
        std::string t = GetFieldAmount(amountField);
        t = CompareAmounts(t, charged) < 0 ? saved : AddNumText(SubNumText(t, charged), saved);
        ShowEntryField(cmeField, 0, 0, FormatAmountText2(t));
    } else if (run == 'Y' && item == cmeField && amountField >= 0) {
        // The other direction: 100 charged and 50 keyed make the amount field 150. A sum of zero
        // or less leaves it alone.
        const std::string t = FormatAmountText2(AddNumText(charged, amount));
        if (AmountSign(t) > 0) ShowEntryField(amountField, 0, 0, t);
    }
}

// The end of a stay of a stored record: the start date moved by as many days
// as the amount covers at the rate of the record.
void StayEndDate(const std::string& amount) {
    std::string cma = "cMa";
    const int32_t endField = FindTagValue(cma);
    if (endField < 0) return;
    LoadRecordSlots();
    const std::string rate = ProcFetch(SummaryCmr);
    // The rate is the divisor below, so zero has to stop here. At a rate of 40, an amount of 120
    // moves the start date by 3 days.
    if (AmountSign(rate) == 0) return;
    const int32_t days = TextToNum(DivNumText(amount, TextToNum(rate)));
    if (days > 0)
        ShowEntryField(endField, 0, 0, ExpandYear(AdjustDateByDay(ProcFetch(SummaryStartDate), days)));
}

}  // namespace

// Takes an optional leading minus, digits and at most one point, which may be "." or the
// configured character. "5." and ".5" pass; "-", "." and an empty text do not, for they hold no
// digit.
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

// Returns 0 when the amount is accepted, otherwise the number of a message. On return item may
// name another field: the amount field after a failed group check, or the one after the keyed
// field. text and amountOut can change even when the amount is refused.
int32_t AmountItemRule(int32_t& item, std::string& text, std::string& amountOut, int32_t totalField) {
    // item can move below; origin still tells which field was keyed.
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
    // A four-decimal figure (a line item's quantity or unit cost) keyed
    // without its decimal character is whole units where amounts carry one:
    // the clerk's quantity "3" is three, not 0.0003.
    const std::string point = LeftText(ProcFetch(DecimalChar), 1);
    if (type == kFieldTypeAmount4 && (point == "." || point == ",") && !text.empty() &&
        text.find('.') == std::string::npos && text.find(point[0]) == std::string::npos)
        text += point;

    std::string amount = NormalizeDecimals(text, decimals);
    std::string second = amount;
    // The length must stay below the width of the field: a width of 8 takes 7 characters. A width
    // of 0 sets no limit here.
    if (TextLength(amount) >= FormNum(item, FormWidth) && FormNum(item, FormWidth) > 0) {
        msg = kMsgInvalidAmount;
    } else if (item == ProcFetchNum(ExtraAmountField) && amountField >= 0) {
        second = GetFieldAmount(amountField);
        if (ProcFetchNum(MerchantIndex) > 6) {
            if (CompareAmounts(amount, second) > 0) msg = kMsgInvalidRequest;
        } else {
            second = AddNumText(amount, second);
            if (ProcFetchNum(PaymentType) == Payment::Debit && code != "DB")
                second = AddNumText(second, ProcFetch(DebitExtraAmount));
        }
    }
    if (ProcFetchNum(RunMode) == 'C' && item == amountField) {
        // text becomes the distance from the amount in TxnStatus, without its sign: 4200 against
        // 5000 gives 800. ShowAmountTotal receives this figure; the amount itself is formatted
        // into text later.
        const std::string base = MidTextFrom(ProcFetch(TxnStatus), 2);
        text = SubNumText(amount, base);
        if (LeftText(text, 1) == "-") {
            text = MidTextFrom(text, 2);
        } else if (ProcFetchNum(MerchantIndex) == 0 &&
                   ProcFetchNum(IndustryClass) == Industry::MailOrder) {
            std::string a, b, c;
            SplitTildeText(a, b, c);
            second = AddNumText(c, text);
            int32_t over = 0;
            CheckAmountTolerance(over, second, base);
            if (over > 0) {
                int32_t answer = 0;
                AskRetry(kMsgTolerance, 0, answer);
                // An answer of -1 lets the amount pass here, whereas the question for the second
                // amount below takes 0.
                if (answer != -1) msg = kMsgTolerance;
            }
        }
    }
    if (item == amount2Field && amountField >= 0) {
        const std::string base = GetFieldAmount(amountField);
        // Asks when the second amount is above 2000 and above twice the main one: against 1500,
        // 3200 asks but 2900 does not. A main amount of zero asks nothing.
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
    const int32_t extraField = ProcFetchNum(ExtraAmountField);
    if (ProcFetchNum(FileDrivenFlag) == 0 && totalField > 0 && (amountField >= 0 || extraField >= 0)) {
        // The amount group: the VAT of the group, and its base, item and
        // total amounts.
        if (item < totalField) ComputeVatField(totalField);
        if (item <= totalField) ShowAmountTotal(item, totalField, text, second, third);
        if (ProcFetchNum(RunMode) == 'B' && ProcFetchNum(PurchaseCardLevel) == 1 && amountField >= 0) {
            // A stored level-1 record: the group must still fit the amount it
            // was saved with.
            second = NormalizeAmount(ProcFetch(EntryField0Copy + amountField));
            // Past the amount field, with Option11Flag at "0", the saved total field counts too:
            // 100 and 8 saved allow a group of 108.
            if (item > amountField && ProcFetch(Option11Flag) == "0")
                second = AddNumText(second, NormalizeAmount(ProcFetch(EntryField0Copy + totalField)));
            if (CompareAmounts(third, second) > 0) {
                // Puts the saved values back over the group and sends item to the amount field, so
                // that a refused group leaves no half-changed fields.
                for (int32_t n = totalField; n >= amountField; --n)
                    ShowEntryField(n, 0, 0, ProcFetch(EntryField0Copy + n));
                item = amountField;
                if (origin == amountField) amountOut = amount;
                return kMsgGroupTooHigh;
            }
        }
        second.clear();
    }
    const std::string maximum = ProcFetch(MaximumAmount);
    const bool limited = !TrimLeftText(maximum).empty();
    // The maximum itself is refused: with a maximum of 5000, 5000 fails and 4999 passes. A blank
    // maximum sets no limit.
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
        // The length test matters because the list is searched as text, where a lone "C" would be
        // found.
        const bool zeroAllowed =
            FindText("49AHMPXcevy", proc) > 0 && Listed("C4 C6 CO GA GO", code) && code.size() == 2;
        // Zero is refused for the main amount alone, and not where a second amount field, a debit
        // or EBT payment or an AME field follows.
        if (nextTag != "AME" && tag != "AMF" && payment != Payment::Debit &&
            payment != Payment::Ebt && AmountSign(amount) == 0 && amount2Field < 0 &&
            item == amountField && !zeroAllowed)
            msg = kMsgInvalidRequest;
    }
    if (msg == 0) {
        // An empty CMX field stays empty instead of being filled with a formatted zero.
        if (!(UpperText(tag) == "CMX" && GetField(item).empty())) {
            text = FormatAmountText(amount, type == kFieldTypeAmount ? 2 : 1, decimals);
            PutField(text, item);
        }
        if (ProcFetchNum(RunMode) == 'T' && item + 1 == amount2Field) ++item;
        const bool counterpart = tag == "AME";
        const bool source = nextTag == "AME";
        if (counterpart || source) {
            // The rate is a percentage. At 25, an amount of 50 puts 200 into the AME field after
            // it, and 200 keyed into the AME field puts 50 into the field before it.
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
    if (msg == 0) CmeRule(item, amount);
    if (origin == amountField) {
        amountOut = amount;
        if (ProcFetchNum(RunMode) == 'X') StayEndDate(amount);
    }
    return msg;
}

}  // namespace nvx
