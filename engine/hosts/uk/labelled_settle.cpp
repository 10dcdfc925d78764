// The labels, the summary, the balancing record and the trailer of the
// labelled settlement file, and the state of one file from `SettlementStart` to
// the UTL1 label.
#include "hosts/uk/labelled_settle.h"

#include "batch/settlement.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/merchant_walk.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/record_fields.h"
#include "hosts/shared/settle_file.h"

namespace nvx {
namespace uk {

namespace {

using hostrec::PlaceAt;

// WriteOp adds the line end once to whatever it writes, so the lengths in the record builders
// never include it.
const std::string kCrLf = "\r\n";

// The file stays open from StartOp through many WriteOp calls, so it lives outside them. As a
// local static it is built on first use, whatever the order in which the program's globals are set
// up.
hostrec::SettleFile& File() {
    static hostrec::SettleFile f;
    return f;
}
// An engine reset gives up a file still in progress, so the next run does not find the old one
// open.
void ResetLabelled() { File().Abandon(); }
NVX_REGISTER_RESET(ResetLabelled);

// The merchant text that the labels cut by position: 7-16 for the volume label, 17-43 for UHL1,
// 44-57 for the balancing record and 61-63 for the card group.
std::string Section2() { return ProcFetch(MerchantIdText); }
std::string MerchantNumber() { return MidTextFrom(KeyedText(4, ProcFetchNum(MerchantIndex)), 9); }
std::string BatchRef() { return ProcFetch(SettleBatchRef); }

// Places the text and turns every "*" within the field into a blank.
void PlaceStarsBlanked(std::string& r, int32_t at, int32_t width, const std::string& text) {
    PlaceAt(r, at, text, width);
    // Places count from 1 and string indexes from 0, hence i - 1. The second bound keeps the loop
    // inside a record shorter than the field's end.
    for (int32_t i = at; i < at + width && i <= TextLength(r); ++i)
        if (r[i - 1] == '*') r[i - 1] = ' ';
}

std::string Today() { return TodayDate(); }
std::string TodayPlus40() { return AdjustDateByDay(Today(), 40); }

// Amex has an "A" at place 5 and so only five places for the batch reference; the other groups
// give it six from place 5. Amex also returns before the "3" at place 80 is set.
std::string VolumeLabel(CardGroup g) {
    const std::string s2 = Section2();
    std::string r = SpaceText(g == CardGroup::Standard ? 89 : 80);
    PlaceAt(r, 1, "VOL1");
    if (g == CardGroup::Amex) {
        PlaceAt(r, 5, "A");
        PlaceAt(r, 6, FormatSignedAmount(BatchRef(), 5));
        PlaceStarsBlanked(r, 42, 10, MidText(s2, 7, 10));
        return r;
    }
    PlaceAt(r, 5, FormatSignedAmount(BatchRef(), 6));
    if (g == CardGroup::Diners)
        PlaceStarsBlanked(r, 38, 14, LeftText(ProcFetch(MerchantId), 14));
    else
        PlaceStarsBlanked(r, 38, 10, MidText(s2, 7, 10));
    PlaceAt(r, 80, "3");
    return r;
}

// HDR1 and EOF1 of the Amex file.
std::string FileLabel(const std::string& name) {
    // Used for both labels so that HDR1 and EOF1 differ in their name alone, as long as the date
    // does not change between them.
    std::string r = SpaceText(80);
    PlaceAt(r, 1, name);
    PlaceAt(r, 5, "IBRO" + LeftText(ProcFetch(MerchantId), 6), 10);
    PlaceAt(r, 15, "J");
    PlaceAt(r, 22, FormatSignedAmount(BatchRef(), 6));
    PlaceAt(r, 28, "0001");
    PlaceAt(r, 32, "0001");
    // The two dates take five places each, 43-47 and 49-53, with a blank left between them; the
    // second lies 40 days after the first.
    PlaceAt(r, 43, YearDay(Today()));
    PlaceAt(r, 49, YearDay(TodayPlus40()));
    PlaceAt(r, 55, "000000");
    return r;
}

std::string Hdr2() {
    std::string r = SpaceText(80);
    PlaceAt(r, 1, "HDR2");
    PlaceAt(r, 5, "F");
    PlaceAt(r, 6, "01900");
    PlaceAt(r, 11, "00380");
    PlaceAt(r, 51, "00");
    return r;
}

// Unlike HDR2, the rest of this label is zeros, not blanks: 4 characters and 76 zeros make the 80.
std::string Eof2() {
    std::string r = "EOF2" + RepeatChar(76, '0');
    PlaceAt(r, 5, "F");
    PlaceAt(r, 6, "01900");
    PlaceAt(r, 11, "00380");
    return r;
}

// Places 5-28 depend on the card group. In the Diners and Standard labels the YYDDD date ends at
// place 10, directly before the number at 11.
std::string Uhl1(CardGroup g) {
    const std::string s2 = Section2();
    std::string r = SpaceText(g == CardGroup::Standard ? 90 : 80);
    PlaceAt(r, 1, "UHL1");
    switch (g) {
        case CardGroup::Amex:
            PlaceAt(r, 5, "000000");
            PlaceAt(r, 11, "3700000007");
            PlaceAt(r, 21, "00000000");
            break;
        case CardGroup::Diners:
            PlaceAt(r, 6, YearDay(Today()));
            PlaceAt(r, 11, "3036380000");
            break;
        case CardGroup::Standard:
            PlaceAt(r, 6, YearDay(Today()));
            PlaceAt(r, 11, MidText(s2, 17, 10), 10);
            PlaceAt(r, 21, MidText(s2, 27, 3) + "00000", 8);
            break;
    }
    PlaceStarsBlanked(r, 29, 9, MidText(s2, 35, 9));
    if (g != CardGroup::Diners) PlaceAt(r, 38, "000");
    return r;
}

// The same letters as at place 20 of the transaction records: "E" for Standard and "J" for the
// other groups.
char GroupLetter(CardGroup g) { return g == CardGroup::Standard ? 'E' : 'J'; }
bool TotalNegative() { return AmountSign(ProcFetch(BatchTotalAmount)) < 0; }

// The filler sets the length: 19 zeros and 71 blanks make 90 for Standard, while Amex and Diners
// get 380 zeros.
std::string Summary(CardGroup g, int32_t counter) {
    std::string r = g == CardGroup::Standard ? RepeatChar(19, '0') + SpaceText(71)
                                             : RepeatChar(380, '0');
    const std::string total = ProcFetch(BatchTotalAmount);
    PlaceAt(r, 20, std::string(1, GroupLetter(g)));
    // The sign is carried by this digit alone, "5" for a negative total and "4" otherwise, so the
    // amount at 37 is written without it.
    PlaceAt(r, 21, TotalNegative() ? "5" : "4");
    PlaceAt(r, 22, FormatSignedAmount(MerchantNumber(), 11));
    // Blanks these four places, which the Amex and Diners filler has set to zeros.
    PlaceAt(r, 33, SpaceText(4));
    PlaceAt(r, 37, FormatSignedAmount(AbsNumText(total), 11));
    PlaceAt(r, 48, FormatSignedAmount(ProcFetch(TotalsNetAmount), 11));
    PlaceAt(r, 59, FormatSignedAmount(AbsNumText(ProcFetch(TotalsSubAmount)), 11));
    PlaceAt(r, 70,
            FormatSignedAmount(SubNumText(ProcFetch(TotalsCount), ProcFetch(ReturnsCount)), 7));
    PlaceAt(r, 77, FormatSignedAmount(ProcFetch(ReturnsCount), 7));
    // The summary takes the number after the counter, and WriteOp then moves the counter on by
    // two: with a counter of 10 the summary is 11 and the balancing record 12.
    PlaceAt(r, 84, FormatSignedNum(counter + 1, 7));
    if (g == CardGroup::Amex) PlaceAt(r, 91, "YES");
    if (g == CardGroup::Diners) PlaceAt(r, 91, SpaceText(4));
    return r;
}

// Amex gets 290 zeros after the 90 characters; Diners stays at 90 here, although its summary has
// 380.
std::string Balancing(CardGroup g, int32_t counter) {
    const std::string s2 = Section2();
    std::string r = SpaceText(90);
    if (g == CardGroup::Amex) r += RepeatChar(290, '0');
    const bool negative = TotalNegative();
    std::string a = FormatSignedAmount(ProcFetch(BatchTotalAmount), 11);
    // Dropping the first character removes the minus sign, and the next line fills the amount up
    // to 11 places again.
    if (negative) a = MidTextFrom(a, 2);
    const std::string amount = FormatSignedAmount(a, 11), zeros = RepeatChar(11, '0');
    PlaceAt(r, 1, MidText(s2, 44, 6), 6);
    PlaceAt(r, 7, MidText(s2, 50, 8), 8);
    PlaceAt(r, 15, "00000");
    PlaceAt(r, 20, std::string(1, GroupLetter(g)));
    PlaceAt(r, 21, negative ? "7" : "8");
    PlaceAt(r, 22, g == CardGroup::Amex ? zeros : FormatSignedAmount(MerchantNumber(), 11));
    PlaceAt(r, 37, amount);
    // The amount stands at 37 in either case and once more at 48 or, for a negative total, at 59.
    // The counts at 70 and 77 follow the same choice; a zero total goes with the positive ones.
    PlaceAt(r, 48, negative ? zeros : amount);
    PlaceAt(r, 59, negative ? amount : zeros);
    PlaceAt(r, 70, negative ? "0000000" : "0000001");
    PlaceAt(r, 77, negative ? "0000001" : "0000000");
    PlaceAt(r, 84, FormatSignedNum(counter, 7));
    return r;
}

// The label and 50 zeros cover places 1-54, and blanks fill up to 90 or 80. Only a total above
// zero goes to place 5; zero and negative totals go to place 18.
std::string Utl1(CardGroup g, int32_t counter) {
    std::string r = "UTL1" + RepeatChar(50, '0');
    r += SpaceText((g == CardGroup::Standard ? 90 : 80) - TextLength(r));
    std::string b = FormatSignedAmount(ProcFetch(BatchTotalAmount), 13);
    if (AmountSign(ProcFetch(BatchTotalAmount)) > 0) {
        PlaceAt(r, 5, b);
        PlaceAt(r, 37, "1");
    } else {
        // Overwriting the minus sign with a zero keeps the amount at 13 places.
        if (LeftText(b, 1) == "-") b[0] = '0';
        PlaceAt(r, 18, b);
        PlaceAt(r, 44, "1");
    }
    PlaceAt(r, 45, FormatSignedNum(counter, 10));
    return r;
}

void StartOp(CardGroup g, std::string& result, std::string& record) {
    // The cash-back addendum has its fixed places: a batch with a cash back
    // that does not fit is not written at all, as the acquirer would settle
    // another cash back than the one paid out.
    const std::string wide = hostrec::FirstWideBatchAmount(LabelledAmounts());
    if (!wide.empty()) {
        RefuseSettlementFigures(wide);
        record.clear();
        return;
    }
    // A setup character "2" and a batch reference ending in "017" give "SETTLE2.017".
    const std::string name = "SETTLE" + LeftText(KeyedText(1, ProcFetchNum(SettleEntry)), 1) +
                             "." + RightText(BatchRef(), 3);
    record = VolumeLabel(g);
    result = name;
    // These slots drive WriteOp: a last response other than 1 means the summary is still to come,
    // and a state of -1 leads to the balancing record. For Amex, record number -3 makes the three
    // header labels come first.
    ProcStoreNum(-1, LastResponseText);
    ProcStoreNum(-1, SettleState);
    ProcStoreNum(10, SettleBlockSize);
    if (g == CardGroup::Amex) ProcStoreNum(-3, SettleRecordNo);
    if (!File().Open(name)) hostrec::RefuseSettleFile(File().Failure());
}

// Each call writes one line: the transaction record it was given, or the next label or trailer.
// The answer stays "0" until the UTL1 label, which answers ":".
void WriteOp(CardGroup g, std::string& result, std::string& record) {
    result = "0";
    if (!File().IsOpen()) {
        // A refused run writes nothing; the batch stays open.
        ProcStoreNum(0, SettleGoOn);
        return;
    }
    int32_t n = ProcFetchNum(SettleRecordNo);
    // When this slot is 0, the record passed in is written as it stands and the counter is left
    // alone.
    if (ProcFetchNum(SettleTextEmpty) != 0) {
        if (n < 0) {
            // A negative counter picks the header and climbs to zero: -3 gives HDR1, -2 gives HDR2
            // and -1 gives UHL1.
            record = n <= -3 ? FileLabel("HDR1") : n == -2 ? Hdr2() : Uhl1(g);
            ++n;
        } else if (ProcFetchNum(LastResponseText) != 1) {
            record = Summary(g, n);
            n += 2;
            ProcStoreNum(1, LastResponseText);
        } else {
            // After the summary the trailers follow by state. Amex runs balancing, 3 (EOF1), 2
            // (EOF2), 1 (UTL1); the other groups go from balancing straight to 1.
            switch (ProcFetchNum(SettleState)) {
                case 1:
                    record = Utl1(g, n);
                    ProcStoreNum(0, SettleState);
                    result = ":";
                    break;
                case 3:
                    record = FileLabel("EOF1");
                    ProcStoreNum(2, SettleState);
                    break;
                case 2:
                    record = Eof2();
                    ProcStoreNum(1, SettleState);
                    break;
                default:
                    record = Balancing(g, n);
                    ProcStoreNum(g == CardGroup::Amex ? 3 : 1, SettleState);
                    break;
            }
        }
    }
    record += kCrLf;
    File().Write(record);
    // The file is finished only after its last line is written. If that fails, the answer goes
    // back to "0", so the run is not reported as ended.
    if (result == ":" && !File().Finish()) {
        hostrec::RefuseSettleFile(File().Failure());
        result = "0";
    }
    ProcStoreNum(n, SettleRecordNo);
}

}  // namespace

// Every code other than "AMX" and "DNR", an empty one included, counts as Standard.
CardGroup CardGroupOf(const std::string& section2) {
    const std::string code = MidText(section2, 61, 3);
    if (code == "AMX") return CardGroup::Amex;
    if (code == "DNR") return CardGroup::Diners;
    return CardGroup::Standard;
}

// 15 February 2005 becomes "05046": the year's two digits, then day 46 filled up to three places.
std::string YearDay(const std::string& date) {
    int32_t day = 0, running = 0;
    SplitDate(date, day, running);
    return LeftText(DateWithSlash(date), 2) + FormatSignedNum(day, 3);
}

}  // namespace uk

// The record starts as the slot's present content, so an operation not handled here hands it back
// unchanged with an empty result.
void LabelledSettleFile() {
    using namespace uk;
    const CardGroup g = CardGroupOf(ProcFetch(MerchantIdText));
    std::string result, record = ProcFetch(HostRecord);
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::SettlementStart:
            StartOp(g, result, record);
            break;
        case ModuleOp::SettlementRecord:
            record = LabelledTransactionRecord();
            break;
        case ModuleOp::SettlementBlockEnd:
            WriteOp(g, result, record);
            break;
        default:
            break;
    }
    hostrec::AnswerOperation(result, record);
}

}  // namespace nvx
