/*
 * Turns the filled "C" fields of the current form into labelled receipt lines.
 * PrintTaggedFieldLines picks the rows through TakesPart, splits each value at its markers and
 * hands the pieces to PrintLabelledValue, which lays them out and passes them to PrintReceiptLine.
 * Form, codes and width come from shared slots and tables, which must be filled before the call.
 */
#include "txn/receipt_ctag_lines.h"

#include <cstdlib>

#include "core/codes_menu_tables.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/tagged_fields.h"
#include "txn/receipt_printer.h"

namespace nvx {

namespace {

constexpr int32_t kTagColumn = 0;
constexpr int32_t kLabelColumn = 2;
constexpr int32_t kTypeColumn = 4;
constexpr int32_t kTypeLiteral = 9;
constexpr int32_t kTypeAmount = 5;
constexpr int32_t kLineLimit = 31;
constexpr int32_t kCurrencyFromEnd = 9;
// The form's field table has rows 0 to 20.
constexpr int32_t kLastGridRow = 20;

// The first letter counts in either case, but the three excluded tags match in lower case only.
bool TakesPart(const Text& tag, int32_t type, int32_t row) {
    if (UpperText(LeftText(tag, 1)) != "C") return false;
    if (tag == "cmo" || tag == "cmv" || tag == "cmh") return false;
    if (type == kTypeLiteral) return false;
    // The card's own number and expiry never reach a receipt this way, even
    // on a form that tags them with a "C".
    return row != ProcFetchNum(AccountField) && row != ProcFetchNum(ExpiryField);
}

Text CutTrailingBlanks(const Text& t) {
    size_t e = t.size();
    while (e > 0 && t[e - 1] == ' ') --e;
    return t.substr(0, e);
}

}  // namespace

void PrintLabelledValue(const Text& text, const Text& label, int32_t type, char mark) {
    int32_t n = ProcFetchNum(LineWidth);
    if (n > kLineLimit) n = kLineLimit;
    // Works on a copy, because PrintReceiptLine empties the line it is given.
    Text line = text;
    if (TextLength(text) <= n) {
        line = SpaceText(n);
        RightJustifyInto(line, text);
        // Columns count from 1: at a width of 40, n is 31 and the currency starts at column 22.
        // The label goes in last and covers whatever a long value put at the start.
        if (type == kTypeAmount) SetMidTextAll(line, n - kCurrencyFromEnd, ProcFetch(CurrencyText));
        SetMidTextAll(line, 1, label + mark);
    }
    PrintReceiptLine(line);
}

void PrintTaggedFieldLines() {
    int32_t first = ProcFetchNum(FirstEntryField);
    int32_t limit = std::abs(ProcFetchNum(ShownFieldLimit));
    if (first < 0) first = 0;
    // Keeps r within rows 0 to 20 whatever the slots hold.
    if (limit > kLastGridRow + 1) limit = kLastGridRow + 1;
    for (int32_t r = first; r < limit; ++r) {
        Text tag;
        TextGrid(tag, r, kTagColumn);
        int32_t type = NumGrid(0, r, kTypeColumn);
        if (!TakesPart(tag, type, r)) continue;
        Text value = CutTrailingBlanks(GetField(r));
        // Drops a six-character prefix enclosed in "~": "~ABCD~12" leaves "12".
        if (MidText(value, 1, 1) == "~" && MidText(value, 6, 1) == "~")
            value = MidTextFrom(value, 7);
        if (value.empty()) continue;
        Text label;
        TextGrid(label, r, kLabelColumn);
        while (!value.empty()) {
            int32_t passType = type;
            Text text;
            int32_t p = FindText(value, ">");
            while (true) {
                if (p == 0) {
                    text = value;
                    value.clear();
                    break;
                }
                // In "5>ABC>7" p is 2 and the closing ">" stands at p + 4. If ABC is a known code,
                // "5" is printed under its label and "7" waits for the next pass; if not, the ">"
                // is ordinary text and the search goes on behind it.
                Text code = MidText(value, p + 1, 3);
                Text definition = MidText(value, p + 4, 1) == ">" ? CodesText(code) : Text();
                if (definition.empty()) {
                    p = FindTextFrom(p + 1, value, ">");
                    continue;
                }
                Text newLabel = MidTextFrom(definition, 4);
                int32_t bar = FindText(newLabel, "|");
                if (bar > 1) newLabel = LeftText(newLabel, bar - 1);
                label = newLabel;
                type = CharCodeAt(definition, 1);
                text = LeftText(value, p - 1);
                value = MidTextFrom(value, p + 5);
                if (value.empty()) value = " ";
                break;
            }
            PrintLabelledValue(text, label, passType);
        }
    }
}

}  // namespace nvx
