/*
 * Cuts, pads and checks the pieces that go into fixed-position records.
 */
#include "hosts/shared/record_fields.h"

#include "core/text_services.h"

namespace nvx::hostrec {

void PlaceAt(std::string& record, int32_t at, const std::string& piece, int32_t n) {
    const int32_t width = n < 0 ? TextLength(piece) : n;
    SetMidText(record, at, width, LeftText(piece, width));
}

std::string LeftIn(const std::string& text, int32_t n) {
    if (n <= 0) return std::string();
    std::string out = LeftText(text, n);
    // The text is already cut to n, so the count of blanks cannot fall below zero.
    return out + SpaceText(n - TextLength(out));
}

std::string AmountIn(const std::string& amount, int32_t n) {
    if (n <= 0) return std::string();
    std::string digits = TrimLeftText(TrimRightText(amount));
    const bool negative = LeftText(digits, 1) == "-";
    if (negative) digits = MidTextFrom(digits, 2);
    std::string kept;
    for (char c : digits)
        if (c >= '0' && c <= '9') kept.push_back(c);
    // The sign costs one place: "-1250" in six places leaves room for five digits and gives
    // "-01250". With n at 1 a negative amount comes out as the sign alone.
    const int32_t room = negative ? n - 1 : n;
    kept = room <= 0 ? std::string() : RightText(RepeatChar(room, '0') + kept, room);
    return negative ? "-" + kept : kept;
}

bool FitsIn(const std::string& number, int32_t n) {
    size_t b = number.find_first_not_of(' ');
    size_t e = number.find_last_not_of(' ');
    if (b == std::string::npos) return true;
    std::string t = number.substr(b, e - b + 1);
    const bool negative = t[0] == '-';
    if (negative) t.erase(0, 1);
    const size_t lead = t.find_first_not_of('0');
    // Leading zeros don't count, but a number of zeros alone still needs one place. "-00125" has
    // three digits and its sign, so it fits four places and not three.
    const size_t digits = lead == std::string::npos ? 1 : t.size() - lead;
    return static_cast<int32_t>(digits + (negative ? 1 : 0)) <= n;
}

}  // namespace nvx::hostrec
