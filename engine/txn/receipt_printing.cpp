/*
 * Runs the printing of a whole receipt, either to the second printer or into ReceiptBlock for a
 * device. PrintReceipt settles the target, width and fill character, then for each copy prints the
 * header part, lets the processor's module act and calls BuildReceipt; the closing file and the
 * close of the printer follow the last copy. In work-file mode the output first goes to a file,
 * which ReturnWorkFile then stores as ReceiptText, prints and deletes. Slots set here, such as
 * LineWidth, PrintMode and FillCharCode, steer the line printing below it, so they must be set
 * before the first line.
 */
#include "txn/receipt_printing.h"

#include <cstdlib>

#include "core/char_mode.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/printer_output.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/small_helpers.h"
#include "core/table_files.h"
#include "txn/printer_backend.h"
#include "txn/receipt_builder.h"
#include "txn/receipt_printer.h"
#include "txn/receipt_text_files.h"

namespace nvx {

namespace {

constexpr int32_t kMsgDemoBanner = 40;
constexpr int32_t kMsgNextCopy = 150;
constexpr int32_t kMsgClosingFile = 495;
constexpr int32_t kMsgHeaderFile = 496;
constexpr int32_t kMsgAnswerReceiptExt = 528;
constexpr int32_t kMsgTagsFile = 960;

constexpr int32_t kReceiptModeWorkFile = 2;
constexpr int32_t kReceiptModeAnswerFile = 4;
constexpr int32_t kReceiptPageLength = 60;
// Character codes of "_" and "-", turned into a character by FillChar.
constexpr int32_t kFillUnderline = 95;
constexpr int32_t kFillDash = 45;
// Bounds of the indent and feed lines a printer name may ask for.
constexpr int32_t kMaxIndent = 132;
constexpr int32_t kMaxFeedLines = 99;

// Kept between receipts until the engine is reset. Once the header or closing file has failed, it
// is not tried again, so a missing file costs one attempt rather than one per copy.
struct ReceiptPrintingState {
    bool headerFailed = false;
    bool closingFailed = false;
    Text previousKind;
    void reset() { *this = ReceiptPrintingState{}; }
};

ReceiptPrintingState& State() {
    static ReceiptPrintingState state;
    return state;
}

void ResetReceiptPrinting() { State().reset(); }
NVX_REGISTER_RESET(ResetReceiptPrinting);

// Columns per line for the printer type; PrintReceipt stores the result in LineWidth, also for a
// device.
int32_t WidthOfType(int32_t type) {
    switch (type) {
        case 10:
            return 30;
        case 20:
            return 20;
        case 22:
            return 22;
        default:
            return 40;
    }
}

void Send(const Text& codes) {
    int32_t q = 0;
    ReceiptPrinterOutput(kPrinterWrite, codes, q);
}

int32_t Bounded(int32_t v, int32_t most) { return v < 0 ? 0 : v > most ? most : v; }

// Printer name, indent and feed lines from "NAME INDENT FEED".
void SplitPrinterName(Text& name, int32_t& indent, int32_t& feed) {
    int32_t blank = FindText(name, " ");
    // Names are split only while CharMode is negative; otherwise a blank belongs to the name and
    // the caller's zeros for indent and feed stand. "PRN 5 3" gives the name "PRN", indent 5 and 3
    // feed lines.
    if (blank == 0 || ProcFetchNum(CharMode) >= 0) return;
    Text rest = MidTextFrom(name, blank + 1);
    int32_t second = FindText(rest, " ");
    Text before = second > 0 ? LeftText(rest, second - 1) : rest;
    Text after = second > 0 ? MidTextFrom(rest, second + 1) : Text();
    indent = Bounded(TextToNum(before), kMaxIndent);
    feed = Bounded(TextToNum(after), kMaxFeedLines);
    name = LeftText(name, blank - 1);
}

// Reads the work file back: its text once, and the lines once per copy on
// the printer.
void ReturnWorkFile(const Text& workFile, const Text& printerName, int32_t copies) {
    bool printing = false;
    if (copies > 0) {
        int32_t q = 0;
        ReceiptPrinterOutput(kPrinterOpen, printerName, q);
        // The backend reports a successful open as -1. If the printer does not open, the text is
        // still read and stored, just not printed.
        printing = q == -1;
    }
    Text receipt;
    int32_t passes = copies > 0 ? copies : 1;
    for (int32_t pass = 1; pass <= passes; ++pass) {
        // Opened anew for each pass so that every copy starts at the first line; the object is
        // gone again before the file is removed below.
        ReceiptTextFile file(workFile);
        Text line;
        while (!file.AtEnd() && file.Next(line, false)) {
            if (pass == 1) receipt += line + "\n";
            if (printing) {
                int32_t q = 1;
                ReceiptPrinterOutput(kPrinterWrite, line, q);
            }
        }
    }
    if (printing) {
        int32_t q = 0;
        ReceiptPrinterOutput(kPrinterClose, Text(), q);
    }
    ProcStore(receipt, ReceiptText);
    RemoveFile(workFile);
}

}  // namespace

void PrintReceipt() {
    ReceiptPrintingState& st = State();
    Text kind = LeftText(ProcFetch(ReceiptKind), 1);
    int32_t copies = std::abs(ProcFetchNum(ReceiptCopies));
    Text base = ProcFetch(AnswerFileName);
    // The work file takes its name from the answer file or, without one, from the request's
    // companion, with the extension changed.
    if (base.empty()) base = ProcFetch(RequestCompanion);
    Text workFile = ChangeExtension(base);
    Text keptBlock = ProcFetch(ReceiptBlock);
    // The device marker is the yes letter; an empty block is no marker.
    Text yes = ProcFetch(YesLetter);
    bool device = !yes.empty() && keptBlock == yes;
    // Mode 0 keeps a device receipt out of the work-file and answer-file branches below.
    int32_t mode = device ? 0 : ProcFetchNum(RequestSource);
    int32_t type = ProcFetchNum(PrinterType);
    int32_t toAnswerFile = ProcFetchNum(ReceiptToAnswerFile);
    int32_t serDevType = ProcFetchNum(SerDevType);

    if (ProcFetchNum(NoFileWrite) == -1) return;
    // Without a printer name there is nothing to print to. Zero copies stops only kind "A"; other
    // kinds go on and get one copy further down.
    if (!device && (ProcFetch(SecondPrinterName).empty() || (copies == 0 && kind == "A"))) return;

    ProcStoreNum(kReceiptPageLength, PageLength);
    int32_t fill = kFillUnderline;
    ProcStoreNum(WidthOfType(type), LineWidth);
    int32_t indent = 0;
    int32_t feed = 0;
    bool deviceFlag = false;
    bool opened = false;
    Text printerName;
    if (device) {
        // The block receives the lines the device shows; the marker goes.
        keptBlock.clear();
        ProcStore(Text(), ReceiptBlock);
        // Collected entries carry their row, so the count must start at 0 for each device receipt.
        ProcStoreNum(0, LineNumber);
        copies = 1;
        deviceFlag = ProcFetchNum(AuxDisplayState) != -1 && (serDevType == 1 || serDevType == 3);
        opened = true;
    } else {
        printerName = ProcFetch(SecondPrinterName);
        ProcStoreNum(-1, PrintMode);
        SplitPrinterName(printerName, indent, feed);
        ProcStoreNum(indent, LeftIndent);
        WriteLog("tags:" + NumToText(mode) + NumToText(toAnswerFile) + NumToText(type));
        Text answerFile = ProcFetch(AnswerFileName);
        // Types 65 and 82 can print into the answer file instead of a printer. Type 82 replaces
        // the last three characters of its name, so "REQ1.ANS" becomes "REQ1." followed by message
        // 528; the name must end in a three-character extension.
        if ((toAnswerFile != 0 || mode == kReceiptModeAnswerFile) && (type == 65 || type == 82) &&
            !answerFile.empty()) {
            printerName = answerFile;
            if (type == 82)
                printerName = LeftText(printerName, TextLength(printerName) - 3) +
                              MessageText(kMsgAnswerReceiptExt);
        }
        int32_t q = 0;
        // In work-file mode printerName is kept aside, since ReturnWorkFile opens it later for the
        // real copies.
        ReceiptPrinterOutput(kPrinterOpen, mode == kReceiptModeWorkFile ? workFile : printerName,
                             q);
        opened = q == -1;
        if (type >= 11 && type <= 17) fill = kFillDash;
        if (copies == 0 && kind != "A") copies = 1;
        deviceFlag = ProcFetchNum(AuxDisplayState) != -1 &&
                     (serDevType != -1 || TextLength(keptBlock) > 20) &&
                     (serDevType == 1 || serDevType == 3 || copies != 0);
    }
    ProcStoreNum(fill, FillCharCode);
    if (!opened) return;
    if (deviceFlag) DrawScreenLine(2, 0, 0);

    // The work file takes one pass; its copies are printed from it later.
    int32_t passes = mode == kReceiptModeWorkFile ? 1 : copies;
    bool firstPartOnly = false;
    for (int32_t copy = 1; copy <= passes && !firstPartOnly; ++copy) {
        // After a receipt of kind "P" the header and feed lines are left out. As previousKind is
        // set inside the loop, the second copy of a "P" receipt already goes without them.
        if (!device && st.previousKind != "P") {
            if (!st.headerFailed) {
                int32_t error = 0;
                PrintFile(MessageText(kMsgHeaderFile), error);
                if (error != 0) st.headerFailed = true;
            }
            if (type != 6) {
                if (ProcFetchNum(OfflineMode) == 0 && ProcFetchNum(ConsoleMode) != 0 &&
                    (copy > 1 || type == 17 || (type == 7 && kind != "R"))) {
                    // The device display of the console gives no key inside
                    // the library, so the header part always goes on.
                    ShowStatus(" " + MessageText(kMsgNextCopy), 0, 0, 0);
                } else if (type == 10) {
                    Send("\x1bz\x01");
                } else if (type == 2) {
                    Send(
                        "\x1b"
                        "1");
                }
            }
            // Empty lines still reach the printer and count as rows, so this moves the paper on by
            // the feed asked for in the printer name.
            for (int32_t i = 0; i < feed; ++i) {
                Text empty;
                PrintReceiptLine(empty);
            }
        }
        if (!device) {
            // Tried again for every copy, unlike the header file. The blank line below it is
            // printed only if the file could be read, so a missing file leaves no gap.
            int32_t error = 0;
            PrintTextFile(ProcFetch(DataDir) + MessageText(kMsgTagsFile), error);
            if (error == 0) {
                Text empty;
                PrintReceiptLine(empty);
            }
            if (ProcFetchNum(OperatingMode) != 0) {
                PrinterModeCodes(ProcFetchNum(CollectReceipt));
                // Set directly before the banner, because the next line shorter than the width
                // uses the request up.
                ProcStoreNum(-2, CentreRequest);
                Text banner = MessageText(kMsgDemoBanner);
                PrintReceiptLine(banner);
                Text empty;
                PrintReceiptLine(empty);
            }
        }
        const ReceiptServices& services = GetReceiptServices();
        if (services.bankMessage) {
            // The service works on local copies; of its three results only the answer text is
            // stored, and the approval flag and PS2000 text are dropped.
            Text answer = ProcFetch(ResponseText);
            int32_t approval = ProcFetchNum(AuthOK);
            Text ps2000;
            services.bankMessage(answer, approval, ps2000);
            ProcStore(answer, AnswerText);
        }
        if (!device) {
            // Recorded before the processor's module runs, so it already names the current kind
            // during that call.
            st.previousKind = kind;
            DispatchProcessor(ModuleOp::ModuleReceipt);
        }
        // Text in ResultText after the module call suppresses the general body on a printer. A
        // device gets the body in any case, since no module was called for it.
        if (device || ProcFetch(ResultText).empty()) BuildReceipt();
        // Kind "Q" is the first part only: no further copies and no closing
        // part, but its output is closed like any other.
        if (kind == "Q") {
            firstPartOnly = true;
            break;
        }
        if (!device) {
            // Types 7 and 9 feed a page after each copy, while type 8 does so once, after the
            // last. For type 7 the page feed goes out before its control code.
            if (type == 7 || type == 9) Send("\f");
            if (type == 7) Send("\x1bq");
            if (type == 6)
                Send(
                    "\x1b"
                    "1");
            if (type == 17) Send("\x1b[1;0!v");
        }
    }
    if (!device) {
        if (!firstPartOnly) {
            if (type == 8) Send("\f");
            if (!st.closingFailed) {
                int32_t error = 0;
                PrintFile(MessageText(kMsgClosingFile), error);
                if (error != 0) st.closingFailed = true;
            }
        }
        // Reached for kind "Q" as well, so the printer is closed on every path that opened it.
        int32_t q = 0;
        ReceiptPrinterOutput(kPrinterClose, Text(), q);
    }
    // Must follow the close above, so that the work file is complete before it is read back.
    if (mode == kReceiptModeWorkFile) ReturnWorkFile(workFile, printerName, copies);
}

}  // namespace nvx
