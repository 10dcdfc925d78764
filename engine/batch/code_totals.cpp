// Two printers of batch and report listings: the rows of line items that
// follow their transaction, and the code totals after a selector pass (one
// line per transaction code with its count, amount and average in each
// period shown, and a grand-total line).
#include <cctype>

#include <cstdlib>

#include "batch/report_routines.h"
#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/clock_services.h"
#include "core/codes_menu_tables.h"
#include "core/engine_log.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "txn/op_data_file.h"
#include "txn/saved_requests.h"

namespace nvx {

namespace {

// The average of a row: its amount over its count taken whole, so that a
// row the report takes off (voids and refunds count -1 each) keeps the sign
// of its amount instead of showing a positive average beside a negative
// total.
Text AverageText(const Text& amount, const Text& count) {
    return DivNumText(amount, std::abs(TextToNum(count)));
}

constexpr int32_t kCellWidth = 4;
constexpr int32_t kItemWidthLimit = 12;
constexpr int32_t kWideFieldWidth = 11;
constexpr int32_t kPausingPrinter = 25;
constexpr int32_t kLabelWidth = 14;

// Right-aligned in w characters; a longer text keeps its beginning.
Text RightIn(const Text& t, int32_t w) {
    if (w <= 0) return Text();
    if (TextLength(t) >= w) return LeftText(t, w);
    return SpaceText(w - TextLength(t)) + t;
}

Text LeftIn(const Text& t, int32_t w) {
    Text out = SpaceText(w);
    LeftJustifyInto(out, t);
    return out;
}

bool InList(const Text& list, const Text& code) { return !code.empty() && FindText(list, code) > 0; }

// The last column of the count title and the width of one period's amount
// and average under the titles of the page heading ("Count" right-aligned
// in 18 columns; each period "     Total   Average" in 20).
constexpr int32_t kCountEnd = 18;
constexpr int32_t kPeriodColumn = 10;
// A restaurant's period shares its twenty columns out under "TIP" (from
// column 2 of the period), "Total" (from column 8) and "Average"
// (right-aligned): the tip ends at the period's column 5, the total at 12,
// the average at 20.
constexpr int32_t kTipColumn = 5;
constexpr int32_t kRestaurantTotalColumn = 7;
constexpr int32_t kRestaurantAverageColumn = 8;

// A formatted value right-aligned under its title: the blanks the amount
// message leaves between its currency and the figures go, so that the
// value fits its column; a value wider than the column keeps a blank in
// front and pushes the rest of the line right rather than losing digits.
Text UnderTitle(const Text& formatted, int32_t w) {
    Text packed;
    for (char ch : formatted)
        if (ch != ' ') packed += ch;
    if (TextLength(packed) >= w) return " " + packed;
    return SpaceText(w - TextLength(packed)) + packed;
}

}  // namespace

// Whether a menu text holds no letter: a host's message code ("020000"
// for an ISO 8583 sale), which names no transaction to a reader.
static bool NamesNoTransaction(const Text& label) {
    for (char ch : label)
        if (std::isalpha(static_cast<unsigned char>(ch))) return false;
    return true;
}

// The transaction name of the code in cell row of the code list: the menu
// entry's text after its "key:code " head up to its field list. Where that
// text is the host's message code, the name the message file gives the
// request code stands instead, and the request code itself without one.
static Text CodeTotalsLabel(int32_t row) {
    const Text cells = ProcFetch(TxCodeTable);
    const int32_t at = (row - 1) * kCellWidth + 1;
    int32_t n = kMenuMessageNone;
    Text label = MenuText(n, CharCodeAt(cells, at + 2), CharCodeAt(cells, at + 3));
    if (MidText(label, 2, 1) == ":" && MidText(label, 5, 1) == " ") label = MidTextFrom(label, 6);
    const int32_t comma = FindText(label, ",");
    if (comma > 0) label = LeftText(label, comma - 1);
    const int32_t cut = FindText(label, " : ");
    if (cut > 0) label = LeftText(label, cut - 1);
    if (!NamesNoTransaction(label)) return label;
    const Text code = MidText(cells, at, 2);
    const Text names = "~" + MessageText(MsgTransactionNames);
    const int32_t entry = FindText(names, "~" + code + "=");
    if (entry == 0) return code;
    const Text name = MidTextFrom(names, entry + 4);
    const int32_t end = FindText(name, "~");
    return end > 0 ? LeftText(name, end - 1) : name;
}

void PrintLineItems(int32_t& headingDone, const Text& operation, const Text& selector,
                    int32_t& itemNumber, const Text& display) {
    int32_t mode = ProcFetchNum(TableLayout);
    const int32_t m = mode;
    const Text code = ProcFetch(RequestText);
    int32_t f = ProcFetchNum(FirstEntryField);
    const int32_t e = ProcFetchNum(ShownFieldLimit);
    int32_t limit = kItemWidthLimit;
    const int32_t firstColumn = m == 0 ? 10 : 1;
    if (m > 0) {
        if (e < 6) limit = 80;
        std::string tag = kContextTagTable;
        int32_t restore = 2;
        SaveRequestContext(tag, restore);
        if (m == 2) f = 1;
        if (m == 3) limit = 15;
    }
    const bool numbered = !InList("LR MR rb rt", operation);
    Text row = SpaceText(ProcFetchNum(LineWidth));
    int32_t col = firstColumn;
    for (int32_t i = f; i < e; ++i) {
        if (i == f && ProcFetchNum(LineNumber) > ProcFetchNum(PageLength)) {
            PrintReportHeading(operation, selector, 0, display);
            col = firstColumn;
            headingDone = 0;
        }
        Text fieldText;
        TextGrid(fieldText, i, 2);
        int32_t w = NumGrid(0, i, 1);
        if (w > kItemWidthLimit) w = kWideFieldWidth;
        if (selector != "U" && i > 0 && w > limit && code != "P3") w = limit;
        Text text;
        bool empty = false;
        if (headingDone == 0) {
            if (mode == 1 || mode == 2) text = GetField(i - m + 1);
            else if (mode == 3 || mode == 4) text = GetField(i);
            else if (i >= 5 && i <= 8) empty = true;
            else if (i == 9) text = "     DPU";
            else text = fieldText;
        } else {
            if (mode == 1 || mode == 2) text = i == m - 1 ? code : GetDetailField(i - m);
            else if (i >= 5 && i <= 8) empty = true;
            else text = GetDetailField(i);
        }
        if (!empty) {
            SetMidText(row, col, w, RightIn(text, w));
            col += w + 1;
        }
        const bool complete = (mode == 0 && col > 80) || (mode == 3 && i == 9) ||
                              (selector == "Z" && col > 77) || (headingDone == 0 && i == e - 1);
        if (!complete) continue;
        if (mode == 3 && i < e - 1) {
            ReportLine(row);
            row = SpaceText(ProcFetchNum(LineWidth));
            col = 19;
            limit = 21;
            mode = 4;
            continue;
        }
        if (numbered) {
            const Text number = headingDone == 0 ? Text("ITEM#") : RightIn(NumToText(++itemNumber), 5);
            SetMidText(row, 4, 5, number);
        }
        if (headingDone == 0) {
            ReportLine(row);
            if (ProcFetchNum(TableLayout) != 0) {
                Text dashes = RepeatChar(ProcFetchNum(LineWidth), '-');
                ReportLine(dashes);
            }
            headingDone = -1;
            if (mode == 4) {
                mode = 3;
                limit = 15;
            }
            row = SpaceText(ProcFetchNum(LineWidth));
            col = firstColumn;
            i = f - 1;
            continue;
        }
        if (code == "P3") {
            ReportLine(row);
            row = SpaceText(ProcFetchNum(LineWidth));
            col = firstColumn;
            continue;
        }
        break;
    }
    if (!TrimRightText(row).empty()) ReportLine(row);
}

void PrintCodeTotals(int32_t rows, int32_t leaveOut, const Text& operation, const Text& selector,
                     int32_t noPrint, int32_t periodZeroOnly, const Text& display) {
    ProcStoreNum(-1, HeadingForced);
    ProcStoreNum(0, PrintStopCode);
    Text grand = "0";
    bool printedAny = false;
    WriteLog("Codes1" + NumToText(rows) + NumToText(leaveOut) + NumToText(periodZeroOnly));
    const int32_t periods = ProcFetchNum(TotalsPeriods);
    const bool openBatch = ProcFetchNum(OpenBatchFlag) != 0;
    const bool restaurant = ProcFetchNum(IndustryClass) == Industry::Restaurant;
    const Text cells = ProcFetch(TxCodeTable);
    for (int32_t r = 1; r <= rows; ++r) {
        if (r < rows && r != leaveOut) {
            grand = AddNumText(grand, TotalOf(20, r));
            for (int32_t base : {0, 10, 20}) {
                const Text p0 = TotalOf(base, r);
                if (periodZeroOnly == 0) {
                    BookTotal(base + 1, r, p0);
                    BookTotal(base + 2, r, p0);
                }
                for (int32_t k = 0; k <= 2; ++k) BookTotal(base + k, rows, TotalOf(base + k, r));
            }
        }
        const bool hasRows =
            AmountSign(TotalOf(22, r)) != 0 && (AmountSign(TotalOf(20, r)) != 0 || periods != 0);
        const bool shown = r != leaveOut && noPrint == 0 && selector != "O" &&
                           (hasRows || (r == rows && printedAny));
        if (!shown) continue;
        PrintReportHeading(operation, selector, 1, display);
        if (ProcFetchNum(PrintStopCode) != 0) return;
        Text label;
        if (r == rows) {
            label = RightIn(MessageText(50), 7);
            Text rule = SpaceText(14) + RepeatChar(65, '-');
            ReportLine(rule);
            if (ProcFetchNum(PrintStopCode) != 0) return;
        } else {
            label = CodeTotalsLabel(r);
            if (periodZeroOnly != 0 && MidText(cells, (r - 1) * kCellWidth + 1, 1) == "D")
                label = MessageText(379) + " " + label;
        }
        Text count = r == rows ? grand : AddNumText(TotalOf(20, r), "0");
        if (ProcFetch(AmountFormat) != "2") count += "00";
        Text line = LeftIn(label, kLabelWidth);
        line += UnderTitle(MessageWithAmount(count, 444), kCountEnd - kLabelWidth);
        const int32_t first = (openBatch || periods == 0) ? 0 : 1;
        for (int32_t k = first; k <= periods; ++k) {
            const Text amount = TotalOf(k, r);
            const Text n = TotalOf(20 + k, r);
            // No count, no average: its column stays blank.
            const int32_t averageFormat = restaurant ? 443 : 441;
            const Text average = AmountSign(n) == 0 ? SpaceText(TextLength(MessageText(averageFormat)))
                                                    : MessageWithAmount(AverageText(amount, n), averageFormat);
            if (restaurant) {
                line += UnderTitle(MessageWithAmount(TotalOf(10 + k, r), 445), kTipColumn) +
                        UnderTitle(MessageWithAmount(amount, 442), kRestaurantTotalColumn) +
                        (AmountSign(n) == 0 ? SpaceText(kRestaurantAverageColumn)
                                            : UnderTitle(average, kRestaurantAverageColumn));
            } else {
                // Each period fits the twenty columns its titles take.
                line += UnderTitle(MessageWithAmount(amount, 440), kPeriodColumn) +
                        (AmountSign(n) == 0 ? SpaceText(kPeriodColumn) : UnderTitle(average, kPeriodColumn));
            }
            if (ProcFetchNum(LineWidth) < 41) break;
        }
        ReportLine(line);
        printedAny = true;
        if (ProcFetchNum(PrintStopCode) != 0) return;
        if (ProcFetchNum(PrintMode) != 0 && ProcFetchNum(PrinterType) == kPausingPrinter) SleepTicks(5);
    }
}

void PrintAllBatchesTotal(const Text& count, const Text& amount, const Text& second, const Text& operation) {
    // One period under a plain amount title: the letters' batches together
    // are neither one batch nor a month.
    const Text periods = ProcFetch(TotalsPeriods);
    const Text open = ProcFetch(OpenBatchFlag);
    ProcStoreNum(0, TotalsPeriods);
    ProcStoreNum(0, OpenBatchFlag);
    ProcStore(MessageText(MsgAllBatches), PassTitle);
    ProcStore(Text(), SettleBatchLine);
    ProcStoreNum(-1, HeadingForced);
    PrintReportHeading(operation, "Y", 1, Text());
    if (ProcFetchNum(PrintStopCode) == 0) {
        // The grand-total row of the code totals, its figures those of
        // every letter.
        const bool restaurant = ProcFetchNum(IndustryClass) == Industry::Restaurant;
        Text shown = AddNumText(count, "0");
        if (ProcFetch(AmountFormat) != "2") shown += "00";
        const int32_t averageFormat = restaurant ? 443 : 441;
        const Text average = AmountSign(count) == 0
                                 ? Text()
                                 : MessageWithAmount(AverageText(amount, count), averageFormat);
        Text line = LeftIn(RightIn(MessageText(50), 7), kLabelWidth) +
                    UnderTitle(MessageWithAmount(shown, 444), kCountEnd - kLabelWidth);
        if (restaurant) {
            line += UnderTitle(MessageWithAmount(second, 445), kTipColumn) +
                    UnderTitle(MessageWithAmount(amount, 442), kRestaurantTotalColumn);
            if (!average.empty()) line += UnderTitle(average, kRestaurantAverageColumn);
        } else {
            line += UnderTitle(MessageWithAmount(amount, 440), kPeriodColumn);
            if (!average.empty()) line += UnderTitle(average, kPeriodColumn);
        }
        ReportLine(line);
    }
    ProcStore(periods, TotalsPeriods);
    ProcStore(open, OpenBatchFlag);
}

}  // namespace nvx
