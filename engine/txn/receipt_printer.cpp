/*
 * Turns receipt text into printer output or collected entries, as the slots CollectReceipt and
 * PrintMode decide. PrintReceiptLine is the way out for single lines and keeps LineNumber and
 * PrintStopCode up to date; FlushReceiptLine and PrintAmountLine prepare a line and end in it. The
 * file printers and the mode codes write to the backend directly, so they neither heed a stop nor
 * count rows. LineWidth governs centring, cutting and the amount column, so it must be set before
 * lines are printed.
 */
#include "txn/receipt_printer.h"

#include "core/amounts.h"
#include "core/clock_services.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/printer_output.h"
#include "core/slot_store.h"
#include "txn/printer_backend.h"
#include "txn/receipt_text_files.h"

namespace nvx {

namespace {

// Printer types with their own behaviour here.
constexpr int32_t kTypePausing = 25;  // needs a pause after every line
constexpr int32_t kTypeNarrow = 10;   // its last column is not usable
constexpr int32_t kPauseTicks = 5;
constexpr int32_t kConsoleWidth = 79;
constexpr int32_t kMinimumNamedWidth = 20;
constexpr int32_t kAmountColumn = 8;
constexpr int32_t kAmountTail = 7;

Text CutTrailingBlanks(const Text& t) {
    size_t e = t.size();
    while (e > 0 && t[e - 1] == ' ') --e;
    return t.substr(0, e);
}

}  // namespace

Text FillChar() { return Text(1, static_cast<char>(ProcFetchNum(FillCharCode) & 0xFF)); }

void PrintReceiptLine(Text& line) {
    int32_t status = ProcFetchNum(PrintStopCode);
    if (status >= 1) return;
    int32_t row = ProcFetchNum(LineNumber);
    int32_t width = ProcFetchNum(LineWidth);
    int32_t indent = ProcFetchNum(LeftIndent);
    // A 10-character line at width 40 gets 15 blanks in front. The request is cleared only when it
    // is used, so a line that fills the width leaves it pending for a later, shorter one.
    if (ProcFetchNum(CentreRequest) == -2 && TextLength(line) < width) {
        line = SpaceText((width - TextLength(line)) / 2) + line;
        ProcStoreNum(0, CentreRequest);
    }
    if (ProcFetchNum(CollectReceipt) != 0) {
        if (!line.empty()) {
            // An entry is four bytes (text length, row, 3, 0) followed by the text. The
            // 35-character limit keeps the length within its byte. Each entry moves the row on by
            // two; an empty line adds no entry and leaves the row alone.
            Text text = LeftText(line, kCollectedLineLimit);
            Text entry;
            entry.push_back(static_cast<char>(TextLength(text)));
            // The entry holds the row in one byte.
            entry.push_back(static_cast<char>(row & 0xFF));
            entry.push_back('\x03');
            entry.push_back('\0');
            ProcStore(ProcFetch(ReceiptBlock) + entry + text, ReceiptBlock);
            row += 2;
        }
    } else if (ProcFetchNum(PrintMode) != 0) {
        Text out = line;
        if (!out.empty() && indent > 0) out = SpaceText(indent) + out;
        // The indent widens the limit, so indenting never costs text at the right edge.
        int32_t keep = (indent > 0 ? indent : 0) + (width > 0 ? width : 0);
        out = CutTrailingBlanks(keep > 0 ? LeftText(out, keep) : Text());
        int32_t q = 1;
        ReceiptPrinterOutput(kPrinterWrite, out, q);
        // Whatever the backend leaves in q becomes the stop code; 1 or more makes later calls
        // return at once with their line untouched.
        status = q;
        if (ProcFetchNum(PrinterType) == kTypePausing) SleepTicks(kPauseTicks);
        row += 1;
    } else {
        // The console of the character-mode edition: nothing to show here.
        row += 1;
    }
    line.clear();
    ProcStoreNum(row, LineNumber);
    ProcStoreNum(status, PrintStopCode);
}

void OpenPrinter(int32_t& ok) {
    Text name = ProcFetch(ReceiptPrinterName);
    int32_t width = kConsoleWidth;
    if (ProcFetchNum(CharMode) != 0) {
        int32_t blank = FindText(name, " ");
        if (blank > 0) {
            // "PRN 60" gives width 60 and the name "PRN". A number of 20 or less is ignored and
            // the width stays 79, but the name is still cut at the blank.
            int32_t asked = TextToNum(MidTextFrom(name, blank + 1));
            if (asked > kMinimumNamedWidth) width = asked;
            name = LeftText(name, blank - 1);
        }
    }
    ProcStoreNum(width, LineWidth);
    int32_t q = 0;
    ReceiptPrinterOutput(kPrinterOpen, name, q);
    ok = q;
}

void PrinterModeCodes(int32_t flag) {
    // Compared as text, so an empty slot does not pass for type 0.
    if (ProcFetch(PrinterType) != "0" || flag != 0) return;
    int32_t q = 0;
    ReceiptPrinterOutput(kPrinterWrite, Text("\x12\x0e"), q);
    ProcStoreNum(q, PrintStopCode);
}

void FlushReceiptLine(Text& line, int32_t& column) {
    // Prints a trimmed copy; the caller's line is refilled even when printing has stopped, so its
    // text is then lost.
    Text cut = CutTrailingBlanks(line);
    if (!cut.empty()) PrintReceiptLine(cut);
    line = SpaceText(ProcFetchNum(LineWidth));
    column = ProcFetchNum(TableLayout) != 0 ? 1 : 10;
}

void PrintAmountLine(const Text& amount, int32_t& message, Text& line) {
    if (message != 0) line = MessageText(message);
    Text label = SpaceText(kAmountLabelWidth);
    LeftJustifyInto(label, line);
    int32_t w = ProcFetchNum(LineWidth);
    if (ProcFetchNum(PrinterType) == kTypeNarrow) w -= 1;
    // Default for a zero or unreadable amount: fill characters in the eight columns that end seven
    // before the width, without the label.
    line = SpaceText(w - 15) + RepeatChar(kAmountColumn, CharCode(FillChar()));
    Text currency = ProcFetch(CurrencyText);
    Text a = amount;
    // Removes a currency already in front of the amount, since it is added again below and would
    // otherwise appear twice.
    if (!currency.empty() && LeftText(a, TextLength(currency)) == currency)
        a = MidTextFrom(a, TextLength(currency) + 1);
    if (AmountSign(a) != 0) {
        Text shown = FormatAmountText2(a);
        Text value = currency + SpaceText(kAmountColumn - TextLength(shown)) + shown;
        label = CutTrailingBlanks(label);
        // With width 40, label "TOTAL" and a one-character currency, the value takes 9 columns and
        // dots is 40 - (5 + 9 + 7) = 19, so the line ends at column 33. If label and value leave
        // no room, one dot still separates them and the line runs longer.
        int32_t dots = w - (TextLength(label) + TextLength(value) + kAmountTail);
        line = label + (dots > 0 ? RepeatChar(dots, '.') : dots < 0 ? Text(".") : Text()) + value;
    }
    PrintReceiptLine(line);
}

void PrintFile(const Text& name, int32_t& error) {
    ReceiptTextFile file(ProcFetch(ProgramDir) + name);
    error = file.IsOpen() ? 0 : -1;
    // A raw copy: the file's own line ends pass through.
    Text chunk;
    while (!file.AtEnd()) {
        if (!file.Next(chunk, true)) {
            error = -1;
            break;
        }
        // An empty chunk ends the copy even if the end of the file has not been reported.
        if (chunk.empty()) break;
        int32_t q = 0;
        ReceiptPrinterOutput(kPrinterWrite, chunk, q);
    }
}

void PrintTextFile(const Text& path, int32_t& error) {
    ReceiptTextFile file(path);
    error = file.IsOpen() ? 0 : -1;
    int32_t indent = ProcFetchNum(LeftIndent);
    Text line;
    while (!file.AtEnd()) {
        if (!file.Next(line, false)) {
            error = -1;
            break;
        }
        int32_t q = 1;
        // Lines are not cut to the width here, and empty ones get the indent too.
        ReceiptPrinterOutput(kPrinterWrite, SpaceText(indent) + line, q);
    }
}

}  // namespace nvx
