/*
 * Turns amount texts into minor-unit integers and lays them out for display, messages and
 * fixed-width records. Input passes through NormalizeDecimals, which finds the decimal character
 * in slot 386, so results depend on that setting. The display functions normalise again before
 * placing a separator; the record functions only trim, move the sign and zero-fill.
 */
#include "core/amounts.h"

#include <cstdlib>

#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/engine_log.h"
#include "core/message_table.h"

namespace nvx {

namespace {

Text TrimBoth(const Text& t) { return TrimRightText(TrimLeftText(t)); }

Text DecimalSetting() { return ProcFetch(DecimalChar); }

}  // namespace

// With "." as decimal character and n = 2, "12.5" gives "12" and "500", cut to "50", so "1250". A
// text without the character is taken as minor units already: "12" stays 12.
Text NormalizeDecimals(const Text& amount, const int32_t& n) {
    int32_t decimals = n < 0 ? 0 : n;
    Text t = TrimBoth(amount);
    Text dec = LeftText(DecimalSetting(), 1);
    int32_t p = dec.empty() ? 0 : FindText(t, dec);
    if (p > 0) {
        Text after = MidTextFrom(t, p + 1) + RepeatChar(decimals, '0');
        t = LeftText(t, p - 1) + LeftText(after, decimals);
    }
    return AddNumText(t, "0");
}

Text NormalizeAmount(const Text& amount) { return NormalizeDecimals(amount, 2); }

Text GetFieldAmount(int32_t n) {
    // The range check keeps a bad field number from reading a slot outside the request fields.
    if (n < 0 || n >= kRequestFieldCount) return NormalizeAmount("");
    return NormalizeAmount(ProcFetch(RequestField0 + n));
}

int32_t CompareAmounts(const Text& a, const Text& b) { return AmountSign(SubNumText(a, b)); }

Text FormatAmountText(const Text& amount, int32_t k, int32_t n) {
    int32_t decimals = n < 0 ? 0 : n;
    Text a = NormalizeDecimals(amount, decimals);
    Text c = k >= 1 ? MidText(DecimalSetting(), k, 1) : Text();
    if (c.empty()) return a;
    bool negative = LeftText(a, 1) == "-";
    Text digits = negative ? MidTextFrom(a, 2) : a;
    // Zeros go in behind the sign so that a digit stands before the separator: "-5" with two
    // decimals becomes "-005", then "-0.05".
    if (TextLength(digits) <= decimals) {
        digits = RepeatChar(decimals + 1 - TextLength(digits), '0') + digits;
        a = (negative ? "-" : "") + digits;
    }
    int32_t len = TextLength(a);
    return LeftText(a, len - decimals) + c + RightText(a, decimals);
}

Text FormatAmountText2(const Text& amount) { return FormatAmountText(amount, 2, 2); }

Text MessageWithAmountText(const Text& amount, const Text& message) {
    Text a = FormatAmountText2(amount);
    int32_t p = FindText(message, "#");
    // Text after the "#" is dropped. With no "#", or one in first position, the amount stands
    // alone.
    if (p > 1) a = LeftText(message, p - 1) + a;
    // A message without "." shows whole units: the separator and two decimals are cut.
    if (TextLength(DecimalSetting()) > 1 && FindText(message, ".") == 0)
        a = LeftText(a, TextLength(a) > 3 ? TextLength(a) - 3 : 0);
    Text out = SpaceText(TextLength(message));
    RightJustifyInto(out, a);
    return out;
}

Text MessageWithAmount(const Text& amount, const int32_t& m) {
    return MessageWithAmountText(amount, MessageText(m));
}

Text ZeroPadText(const Text& t, int32_t n) {
    if (n <= 0) return "";
    return RightText(RepeatChar(n, '0') + RightText(t, n), n);
}

Text FormatSignedNum(int32_t v, int32_t n) {
    // Widened first, because the magnitude of the lowest int32_t does not fit in 32 bits.
    int64_t magnitude = std::llabs(int64_t{v});
    Text out = ZeroPadText(std::to_string(magnitude), n);
    if (v < 0 && !out.empty()) out[0] = '-';
    return out;
}

Text FormatSignedAmount(const Text& t, int32_t n) {
    Text s = TrimBoth(t);
    bool negative = LeftText(s, 1) == "-";
    if (negative) s = MidTextFrom(s, 2);
    Text out = ZeroPadText(s, n);
    if (negative && !out.empty()) out[0] = '-';
    return out;
}

Text FormatAmountField(const Text& t, int32_t n) {
    Text s = TrimBoth(t);
    bool negative = LeftText(s, 1) == "-";
    if (negative) s = MidTextFrom(s, 2);
    // The sign is already off, so this only zero-fills; "-123" in five places becomes "00123",
    // then "0012L".
    Text out = FormatSignedAmount(s, n);
    if (out.empty()) return out;
    char& last = out.back();
    if (last == '0') {
        last = negative ? '}' : '{';
    } else if (last >= '1' && last <= '9') {
        last = static_cast<char>((negative ? 'J' : 'A') + (last - '1'));
    }
    return out;
}

}  // namespace nvx
