#include "core/amount_totals.h"

#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/number_text.h"

namespace nvx {

namespace {

// Each list is one text of entries "~" + char a + char b + "~" followed by
// the total left-aligned in 12 characters, in the order they were created.
struct AmountTotalsState {
    Text low;   // a below 30
    Text high;  // a of 30 and above
    void reset() {
        low.clear();
        high.clear();
    }
};

AmountTotalsState state;

void ResetAmountTotals() { state.reset(); }
NVX_REGISTER_RESET(ResetAmountTotals);

constexpr size_t kKeyLength = 4;
constexpr size_t kTotalWidth = 12;
constexpr size_t kEntryLength = kKeyLength + kTotalWidth;

Text KeyOf(int32_t a, int32_t b) {
    Text key = "~";
    key.push_back(static_cast<char>(a));
    key.push_back(static_cast<char>(b));
    key.push_back('~');
    return key;
}

// Entries have a fixed length, so they are found by stepping over whole
// entries; a search through the text could match a key across two entries.
size_t FindEntry(const Text& list, const Text& key) {
    for (size_t at = 0; at + kEntryLength <= list.size(); at += kEntryLength)
        if (list.compare(at, kKeyLength, key) == 0) return at;
    return Text::npos;
}

}  // namespace

void AmountTotals(int32_t mode, int32_t a, int32_t b, Text& amount) {
    if (mode == -1) {
        state.low.clear();
        state.high.clear();
        return;
    }
    if (mode == -2) {
        state.low.clear();
        return;
    }
    if (mode != 0 && AmountSign(amount) == 0) return;
    Text& list = a < 30 ? state.low : state.high;
    Text key = KeyOf(a, b);
    size_t at = FindEntry(list, key);
    if (at == Text::npos) {
        if (mode == 0) {
            amount.clear();
            return;
        }
        at = list.size();
        list += key + SpaceText(kTotalWidth);
    }
    Text total = TrimRightText(list.substr(at + kKeyLength, kTotalWidth));
    if (mode == 0) {
        amount = total;
        return;
    }
    Text sum = mode == 1 ? AddNumText(total, amount) : SubNumText(total, amount);
    // A total is kept in its twelve characters; one that would not fit is
    // held at the largest that does and said so, never cut to other digits.
    if (sum.size() > kTotalWidth) {
        sum = LeftText(sum, 1) == "-" ? "-99999999999" : "999999999999";
        WriteLog("Amount total held at " + sum + ": the sum does not fit its twelve characters");
    }
    Text field = SpaceText(kTotalWidth);
    LeftJustifyInto(field, sum);
    list.replace(at + kKeyLength, kTotalWidth, field);
}

Text TotalOf(int32_t a, int32_t b) {
    Text total;
    AmountTotals(kFetchTotal, a, b, total);
    return total;
}

void BookTotal(int32_t a, int32_t b, const Text& amount, bool add) {
    Text booked = amount;
    AmountTotals(add ? kAddTotal : kSubtractTotal, a, b, booked);
}

}  // namespace nvx
