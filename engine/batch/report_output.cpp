// The line output of batch and report listings. A listing goes to the
// receipt printer output that the run opened (a file, a device or a spooler
// queue); a listing for the screen reaches the caller as status texts, the
// way the library shows everything else a console would have shown.
#include "batch/report_routines.h"
#include "core/card_masking.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/printer_output.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "txn/printer_backend.h"
#include "txn/receipt_printer.h"

namespace nvx {

namespace {

constexpr int32_t kStopPrinter = 27;
constexpr int32_t kCentreAsked = -2;

Text CutTrailingBlanks(const Text& t) {
    size_t e = t.size();
    while (e > 0 && t[e - 1] == ' ') --e;
    return t.substr(0, e);
}

struct ReportOutputState {
    bool printerFailed = false;
    void reset() { *this = ReportOutputState{}; }
};

ReportOutputState& State() {
    static ReportOutputState s;
    return s;
}
void ResetReportOutput() { State().reset(); }
NVX_REGISTER_RESET(ResetReportOutput);

void PrinterFailed() {
    WriteLog("Report printer failed: the listing stops");
    State().printerFailed = true;
    ProcStoreNum(kStopPrinter, PrintStopCode);
}

}  // namespace

bool TakeReportPrinterFailure() {
    const bool failed = State().printerFailed;
    State().printerFailed = false;
    return failed;
}

void ReportLine(Text& line) {
    if (ProcFetchNum(PrintStopCode) >= 1) return;
    // A card number or track typed into any field (a comment, a reference)
    // reaches no listing in clear: every line is masked by the rules of the
    // engine log. The masking keeps the line's length, so columns stay.
    line = MaskCardNumbers(line);
    if (ProcFetchNum(PrintMode) != 0 || ProcFetchNum(CollectReceipt) != 0) {
        PrintReceiptLine(line);
        if (ProcFetchNum(PrintStopCode) < 0) PrinterFailed();
        return;
    }
    const int32_t width = ProcFetchNum(LineWidth);
    if (ProcFetchNum(CentreRequest) == kCentreAsked && TextLength(line) < width) {
        line = SpaceText((width - TextLength(line)) / 2) + line;
        ProcStoreNum(0, CentreRequest);
    }
    ShowStatus(CutTrailingBlanks(width > 0 ? LeftText(line, width) : line), 0, 0, 0);
    ProcStoreNum(ProcFetchNum(LineNumber) + 1, LineNumber);
    line.clear();
}

void ReportFlushLine(Text& line, int32_t& column) {
    Text cut = CutTrailingBlanks(line);
    if (!cut.empty()) ReportLine(cut);
    line = SpaceText(ProcFetchNum(LineWidth));
    column = ProcFetchNum(TableLayout) != 0 ? 1 : 10;
}

bool ReportPrinterText(const Text& text) {
    int32_t q = 0;
    ReceiptPrinterOutput(kPrinterWrite, text, q);
    if (q != 0) {
        PrinterFailed();
        return false;
    }
    return true;
}

}  // namespace nvx
