// The page heading of batch and report listings: ends the page before (a
// form feed on the printer), prints the page line with batch date, date,
// time and page number, the centred lines the run prepared, and the column
// titles of transaction lines or of code totals.
#include "batch/report_routines.h"
#include "core/clock_services.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"

namespace nvx {

namespace {

constexpr int32_t kStopPrinter = 27;
constexpr int32_t kHeadingRoom = 3;
constexpr int32_t kPieceWidth = 20;
// The last columns of the amount and of the tip on a record line.
constexpr int32_t kAmountEnd = 37;
constexpr int32_t kTipEnd = 44;

Text Msg(int32_t n) { return MessageText(n); }

// The text padded with dashes (or cut) to n characters.
Text DashPadded(const Text& t, int32_t n) {
    Text out = LeftText(t, n);
    while (TextLength(out) < n) out += "-";
    return out;
}

void Centred(const Text& text) {
    ProcStoreNum(-2, CentreRequest);
    Text line = text;
    ReportLine(line);
    ProcStoreNum(0, CentreRequest);
}

void Print(const Text& text) {
    Text line = text;
    ReportLine(line);
}

// The title of one period of the code totals: the amount title at column 6
// (8 with the second-amount title of industry class 3 at column 2) and the
// totals title right-aligned.
Text TitlePiece() {
    Text piece = SpaceText(kPieceWidth);
    RightJustifyInto(piece, LeftText(Msg(51), kPieceWidth));
    if (ProcFetchNum(IndustryClass) == Industry::Restaurant) {
        SetMidTextAll(piece, 2, Msg(17));
        SetMidTextAll(piece, 8, Msg(50));
    } else {
        SetMidTextAll(piece, 6, Msg(50));
    }
    return piece;
}

void TotalsTitles(const Text& piece) {
    const bool open = ProcFetchNum(OpenBatchFlag) != 0;
    const bool periods = ProcFetchNum(TotalsPeriods) != 0;
    const int32_t width = ProcFetchNum(LineWidth);
    Text line = DashPadded(Msg(64), 19);
    if (open) line += "-- " + DashPadded(Msg(65), 14);
    if (open && periods) line += "  ---" + DashPadded(Msg(66), 16);
    if (periods && width > 40) line += "  ---" + DashPadded(Msg(67), 16);
    Print(line);
    line = SpaceText(18);
    RightJustifyInto(line, Msg(15));
    SetMidText(line, 3, 10, Msg(14));
    if (open || !periods) line += piece;
    if (periods && width > 40) line += piece + piece;
    Print(line);
}

void TransactionTitles(const Text& operation) {
    const int32_t width = ProcFetchNum(LineWidth);
    const bool restaurant = ProcFetchNum(IndustryClass) == Industry::Restaurant;
    const bool extra = ProcFetchNum(ExtraFieldsFlag) != 0;
    int32_t o = restaurant ? 7 : 0;
    if (operation != "RG") {
        Text line = SpaceText(28);
        SetMidText(line, 1, 23, "  - - " + Msg(79) + "- -");
        if (extra) {
            line += SpaceText(51);
            int32_t c = 40 + o;
            const int32_t msgs[] = {96, 97, 96, 93};
            const int32_t steps[] = {9, 12, 8, 0};
            for (int k = 0; k < 4; ++k) {
                SetMidTextAll(line, c, Msg(msgs[k]));
                c += steps[k];
            }
        }
        Print(line);
    }
    Text line = SpaceText(width);
    SetMidTextAll(line, 1, "T " + Msg(14));
    // Each title stands over its column of the record lines: the expiry's
    // place from column 25, the amount ending at column 37 (the tip of a
    // restaurant ending at 44), and date, time, sequence and answer where
    // the record line puts them. Titles placed further right ran into one
    // another ("AmountDaTime") and stood over the wrong values.
    if (operation != "RG") {
        SetMidTextAll(line, 8, Msg(16));
        SetMidTextAll(line, 25, Msg(13));
    }
    SetMidTextAll(line, kAmountEnd + 1 - TextLength(TrimRightText(Msg(32))), TrimRightText(Msg(32)));
    o = 0;
    if (restaurant) {
        const Text tip = TrimRightText(Msg(17));
        SetMidTextAll(line, kTipEnd + 1 - TextLength(tip), tip);
        o = 6;
    }
    if (extra) {
        int32_t c = 40 + o;
        const int32_t msgs[] = {15, 10, 94, 95, 10};
        const int32_t steps[] = {9, 5, 7, 8, 0};
        for (int k = 0; k < 5; ++k) {
            SetMidTextAll(line, c, Msg(msgs[k]));
            c += steps[k];
        }
        o += 14;
    }
    if (ProcFetchNum(ReadModeSlot) != 0 && width > 51) {
        if (extra) {
            SetMidTextAll(line, o + 44, Msg(10));
            SetMidTextAll(line, o + 46, Msg(11));
            SetMidTextAll(line, o + 52, Msg(86));
            SetMidTextAll(line, o + 60, Msg(100));
        } else {
            // The record line's columns, seven further for a restaurant.
            const int32_t c = restaurant ? 7 : 0;
            SetMidTextAll(line, c + 39, Msg(10));
            SetMidTextAll(line, c + 45, Msg(11));
            SetMidTextAll(line, c + 51, Msg(86));
            SetMidTextAll(line, width - 21 + c, Msg(100));
        }
    }
    Print(line);
}

}  // namespace

void PrintReportHeading(const Text& operation, const Text& selector, int32_t totalsFlag,
                        const Text& headingText) {
    ProcStoreNum(0, PrintStopCode);
    if (ProcFetchNum(HeadingForced) == 0 &&
        ProcFetchNum(LineNumber) + kHeadingRoom < ProcFetchNum(PageLength))
        return;
    const Text piece = TitlePiece();
    ProcStoreNum(0, HeadingForced);
    const Text savedColumn = ProcFetch(ShownFieldLimit);
    ProcStoreNum(16 - ProcFetchNum(ScreenRow), ShownFieldLimit);

    if (ProcFetchNum(LineNumber) + kHeadingRoom < ProcFetchNum(PageLength)) {
        Print(Text());
    } else {
        if (ProcFetchNum(PrintMode) != 0) {
            if (ProcFetchNum(OutputOpened) == -1 && !ReportPrinterText("\f")) {
                ProcStoreNum(kStopPrinter, PrintStopCode);
                ProcStore(savedColumn, ShownFieldLimit);
                return;
            }
        }
        // On the screen the page ends without a pause: nobody can press a
        // key inside the library.
        ProcStoreNum(0, NoRecordFlag);
        const int32_t page = ProcFetchNum(PageNumber) + 1;
        ProcStoreNum(page, PageNumber);
        ProcStoreNum(-1, OutputOpened);
        ProcStoreNum(1, LineNumber);
        Print(Msg(78) + ":" + LeftText(ProcFetch(BatchDateText), 10) + " " + Msg(10) + ":" +
              ProcFetch(CurrentDate) + " " + Msg(11) + ":" + TimeText() + SpaceText(20) + Msg(77) +
              ":" + NumToText(page));
        if (ProcFetchNum(PrintStopCode) == 0) Centred(ProcFetch(MerchantId) + " " + ProcFetch(PassKindText));
    }
    Centred(ProcFetch(PassTitle));
    Centred(ProcFetch(SettleBatchLine) + headingText);
    if (operation == "RG") {
        const Text group = KeyedText(4, 6);
        if (!group.empty()) Centred(Msg(76) + ":" + " " + group);
    }
    ProcStore(savedColumn, ShownFieldLimit);

    const bool table = ProcFetchNum(TableLayout) != 0;
    if (totalsFlag != 0) TotalsTitles(piece);
    else if (FindText("OUZ", selector) == 0 && !table) TransactionTitles(operation);
    if (totalsFlag != 0 || !table) Print(RepeatChar(ProcFetchNum(LineWidth), '-'));
}

}  // namespace nvx
