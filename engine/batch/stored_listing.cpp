// The listing of one stored transaction in a batch or report: the answer
// shown for it, its main line in fixed columns (type, card, account, expiry,
// amounts, date, time, sequence number, answer), the cardholder's name, one
// labelled piece per field the form lists, and on request its receipt.
//
// An account is never listed in full: only its last four characters show.
// Verification values are listed as present or not, never as stored.
#include <array>

#include "batch/batch.h"
#include "batch/report_routines.h"
#include "core/card_masking.h"
#include "core/amounts.h"
#include "core/clock_services.h"
#include "core/codes_menu_tables.h"
#include "core/dates.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/printer_output.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "txn/printer_backend.h"
#include "txn/receipt_printing.h"

namespace nvx {

namespace {

constexpr int32_t kNoAnswerWidth = 10;
constexpr int32_t kNotListed = 9;
constexpr int32_t kPlainLayout = 2;
constexpr int32_t kLabelWidth = 25;
constexpr int32_t kNarrowLabelWidth = 15;
constexpr int32_t kPurchaseCardPiece = 99;

struct ListingState {
    int32_t col = 0;
    bool pieceWritten = false;
    void reset() { *this = ListingState{}; }
};

ListingState& State() {
    static ListingState s;
    return s;
}
void ResetListing() { State().reset(); }
NVX_REGISTER_RESET(ResetListing);

Text Msg(int32_t n) { return MessageText(n); }
int32_t Num(int slot) { return ProcFetchNum(slot); }

// Two blanks, two dashes, a blank and a dash, a dash and a blank: each pair
// in turn is reduced to its first character until none is left; then the
// trailing dashes go, but a lone dash stays.
Text Squeezed(Text t) {
    const char* pairs[] = {"  ", "--", " -", "- "};
    for (const char* p : pairs) {
        for (;;) {
            const size_t at = t.find(p);
            if (at == Text::npos) break;
            t.erase(at + 1, 1);
        }
    }
    while (t.size() > 1 && t.back() == '-') t.pop_back();
    return t;
}

Text TrimBothText(const Text& t) { return TrimLeftText(TrimRightText(t)); }

// The account as listings show it: its last four characters.
Text ListedAccount(const Text& a) {
    const int32_t n = TextLength(a);
    return n <= 4 ? a : RepeatChar(n - 4, 'X') + RightText(a, 4);
}

bool VerificationTag(const Text& tag) { return tag == "CVV" || tag == "CVv" || tag == "CV2" || tag == "CVC"; }

Text FieldTag(int32_t f) {
    Text v;
    return TextGrid(v, f, 0);
}

// The expiry wherever a listing shows a field: its four digits become
// "XXXX", as on the main line; a cardholder name carried behind them stays.
bool ExpiryFieldAt(int32_t f) { return f == Num(ExpiryField) || UpperText(FieldTag(f)) == "EXP"; }
Text ListedExpiry(const Text& x) { return x.empty() ? x : "XXXX" + MidTextFrom(x, 5); }
Text FieldLabel(int32_t f) {
    Text v;
    return TextGrid(v, f, 2);
}

// A value of the field dump as it may be shown: accounts to their last
// four, verification values and PIN blocks hidden, card numbers and track
// data anywhere else masked.
Text DumpValue(int32_t i, const Text& value) {
    if (value.empty()) return value;
    if (i == Num(AccountField)) return ListedAccount(value);
    if (ExpiryFieldAt(i)) return MaskCardNumbers(ListedExpiry(value));
    if (VerificationTag(FieldTag(i)) ||
        (Num(PaymentType) == Payment::Debit && i >= Num(FieldCount)))
        return RepeatChar(TextLength(value) < 4 ? 4 : TextLength(value), '*');
    return MaskCardNumbers(value);
}

void Flush(Text& line) {
    ListingState& st = State();
    ReportFlushLine(line, st.col);
}

// Flushes a field line, unless none of its pieces had a value: that line is
// emptied without being printed.
void FlushFieldLine(Text& line) {
    ListingState& st = State();
    if (!st.pieceWritten) {
        line = SpaceText(Num(LineWidth));
        st.col = Num(TableLayout) != 0 ? 1 : 10;
    } else {
        Flush(line);
    }
    st.pieceWritten = false;
}

// Prints the record's receipt between the lines of the listing, and takes
// the listing's output back afterwards.
void ListedReceipt() {
    const int ListingSlots[] = {LineWidth, PageLength, LineNumber, PrintMode, LeftIndent, FillCharCode};
    std::array<Text, 6> kept;
    for (size_t k = 0; k < kept.size(); ++k) kept[k] = ProcFetch(ListingSlots[k]);
    ProcStore("R", ReceiptKind);
    PrintReceipt();
    for (size_t k = 0; k < kept.size(); ++k) ProcStore(kept[k], ListingSlots[k]);
    ReopenReportOutput();
}

void AnswerStep(ListingArgs& a) {
    const Text op = a.operation;
    Text answer = a.answer;
    if ((op == "BO" || op == "IO") && Num(RequestInterfaceMode) != 0) {
        answer = MidTextFrom(a.shownAnswer, 2);
    } else if (a.tooOld != 0) {
        answer = Msg(147);
        a.outcome = 0;
    } else if (Num(ReceiptLayout) != kPlainLayout) {
        Text none;
        BankMessage(answer, a.outcome, none);
    }
    Text status = LeftText(ProcFetch(TxnStatus), 1);
    if (status == "R") status = "V";
    if (status == "D") {
        a.answer = Msg(88);
    } else if (status == "V") {
        a.answer = Msg(87);
    } else if (TextLength(answer) < 20 && Num(ReceiptLayout) != kPlainLayout && a.outcome == -1) {
        const int32_t type = Num(TxnType);
        if (type < TxnKind::Sale || type == TxnKind::Command) {
            a.answer = answer;
        } else {
            AVSResultText(answer);
            a.answer = TextLength(answer) > 18 ? answer : "OK: " + answer;
        }
    } else {
        if (Num(ReceiptLayout) != kPlainLayout) a.answer = answer;
        a.answer = Squeezed(TrimBothText(a.answer));
    }
}

void FieldDump(ListingArgs& a) {
    const int32_t width = Num(LineWidth);
    const bool debit = Num(PaymentType) == Payment::Debit;
    const int32_t last = debit ? Num(FieldCount) : 19;
    for (int32_t i = 0; i <= last && i <= 19; ++i) {
        Text piece;
        if (i == 18) piece = a.answer;
        else if (i == 19) piece = SpaceText(width);
        else piece = DumpValue(i, GetDetailField(i));
        if (TextLength(a.line) + TextLength(piece) > width) {
            ReportLine(a.line);
            a.line = "   ";
        }
        a.line += " " + piece;
    }
}

Text AmountSum(int32_t amountField, const Text& second, bool debit) {
    const int32_t count = Num(FieldCount);
    int32_t last = amountField;
    if (Num(IndustryClass) == Industry::Gas && amountField + 3 < count) last = amountField + 3;
    Text t = second;
    if (Num(Option11Flag) == 0) {
        Text tags = "VATVTT";
        const int32_t n = FindTagValue(tags);
        if (n >= 0) t = AddNumText(t, NormalizeAmount(GetDetailField(n)));
    }
    for (int32_t f = amountField; f <= last; ++f) t = AddNumText(t, NormalizeAmount(GetDetailField(f)));
    const int32_t extra = Num(ExtraAmountField);
    if (!debit && extra != -1) t = AddNumText(t, NormalizeAmount(GetDetailField(extra)));
    return t;
}

// The name of a card holder carried in the expiry text: after an "A" or
// "a" in its fifth place, or after the first "^", up to the next "^".
Text NameFromExpiry(const Text& x) {
    Text n;
    const Text fifth = MidText(x, 5, 1);
    if (fifth == "A" || fifth == "a") {
        n = MidTextFrom(x, 6);
    } else {
        const int32_t caret = FindText(x, "^");
        if (caret == 0) return Text();
        n = MidTextFrom(x, caret + 1);
    }
    const int32_t end = FindText(n, "^");
    return end > 0 ? LeftText(n, end - 1) : n;
}

// The field lines: one piece per listed field, as many to a line as fit.
void FieldLines(ListingArgs& a, Text& line, int32_t nameLength) {
    ListingState& st = State();
    const int32_t width = Num(LineWidth);
    const Text op = a.operation;
    const int32_t first = Num(FirstEntryField);
    const int32_t end = Num(ShownFieldLimit);
    const int32_t amountField = Num(AmountField);
    int32_t previousPiece = nameLength;
    a.answer = ": ";
    st.pieceWritten = false;
    for (int32_t f = first; f < end; ++f) {
        if (f == Num(ApprovalCodeField) || f == Num(Amount2Field) || NumGrid(0, f, 4) == kNotListed) continue;
        const Text kind = UpperText(FieldTag(f));
        if (!(LeftText(kind, 2) == "CM" || LeftText(kind, 3) == "E24" || f > amountField ||
              LeftText(a.code, 1) == "P"))
            continue;
        const Text label = TrimRightText(FieldLabel(f));
        // Masked as a whole value, before the layout may cut it over lines.
        Text value = MaskCardNumbers(ExpiryFieldAt(f) ? ListedExpiry(GetDetailField(f)) : GetDetailField(f));
        int32_t w = NumGrid(0, f, 1);
        if (label == "CVV2/CVC2" || VerificationTag(FieldTag(f))) {
            // Never the stored value: only whether there is one. The piece
            // takes the width of the field before it.
            value = value.empty() ? Text() : Text("PRESENT");
            w = f > 0 ? NumGrid(0, f - 1, 1) : 0;
        }
        if (label == "Deferred Billing" || label == "ZIP CODE" || label == "Recurring Flag")
            w = width - previousPiece;
        const int recurringSlots[] = {571, 572, 573};
        const char* recurringLabels[] = {"Recurring Flag", "Deferred Billing", "Debt Payment"};
        for (int k = 0; k < 3; ++k) {
            if (label != recurringLabels[k]) continue;
            if (op == "RC" && (ProcFetch(recurringSlots[k]) != "Y" || value != "Y")) value.clear();
            if ((op == "SP" || op == "BO" || op == "BR") && (value == "N" || value == " ")) value.clear();
        }
        // Coded markers "<XXX>" that the CODES table knows cut the value into
        // segments, each with the label and class its code gives.
        struct Segment {
            Text label;
            int32_t cls;
            int32_t w;
            Text text;
        };
        std::vector<Segment> segments;
        Segment current{label, NumGrid(0, f, 4), w, Text()};
        size_t pos = 0;
        for (;;) {
            const size_t lt = value.find('<', pos);
            if (lt == Text::npos) {
                current.text += value.substr(pos);
                break;
            }
            const Text codes = lt + 4 < value.size() && value[lt + 4] == '>'
                                   ? CodesText(value.substr(lt + 1, 3))
                                   : Text();
            if (codes.empty()) {
                // A marker the table does not know stays in the text.
                current.text += value.substr(pos, lt - pos + 1);
                pos = lt + 1;
                continue;
            }
            current.text += value.substr(pos, lt - pos);
            segments.push_back(current);
            Text markerLabel = MidTextFrom(codes, 4);
            const int32_t bar = FindText(markerLabel, "|");
            if (bar > 0) markerLabel = LeftText(markerLabel, bar - 1);
            current = Segment{markerLabel, CharCodeAt(codes, 1), CharCodeAt(codes, 3), Text()};
            pos = lt + 5;
        }
        if (!segments.empty() && current.text.empty()) current.text = " ";
        segments.push_back(current);
        // A segment that ended at a marker is measured with that marker's
        // width, as the listing always measured it.
        for (size_t j = 0; j + 1 < segments.size(); ++j) segments[j].w = segments[j + 1].w;
        for (const Segment& s : segments) {
            const int32_t labelWidth = width <= 50 ? kNarrowLabelWidth : kLabelWidth;
            Text piece = SpaceText(labelWidth);
            LeftJustifyInto(piece, s.label);
            piece += ": ";
            int32_t pieceWidth = Num(PurchaseCardLevel) != 0 ? kPurchaseCardPiece : TextLength(piece) + s.w;
            if (pieceWidth < 25) pieceWidth = 25;
            if (s.cls == 5 || s.cls == 15) {
                Text right = SpaceText(12);
                RightJustifyInto(right, s.text);
                piece += right;
                pieceWidth = pieceWidth - s.w + 12;
            } else {
                piece += s.text;
            }
            if (st.col != 10 && st.col + pieceWidth + 2 > width) FlushFieldLine(line);
            SetMidTextAll(line, st.col, piece);
            if (!TrimBothText(s.text).empty()) st.pieceWritten = true;
            st.col += pieceWidth + 2;
            previousPiece = TextLength(piece);
        }
    }
    FlushFieldLine(line);
}

}  // namespace

void ShowStoredTransaction(ListingArgs& a) {
    ListingState& st = State();
    const int32_t width = Num(LineWidth);
    const int32_t payment = Num(PaymentType);
    const bool restaurant = Num(IndustryClass) == Industry::Restaurant;

    if (a.answer != SpaceText(kNoAnswerWidth)) AnswerStep(a);
    PrintReportHeading(a.operation, a.selector, 0, a.headingText);
    a.shownAnswer = a.answer;

    if (LeftText(a.selector, 1) == "O") {
        FieldDump(a);
        return;
    }

    if (a.reEntry != 0) {
        Text stars = SpaceText(width - 29) + "**********";
        ReportLine(stars);
    }
    Text line = LeftText(a.line, 1) + SpaceText(width);
    if (a.operation == "Fc") SetMidText(line, 1, 1, GetDetailField(6));
    SetMidText(line, 3, 4, a.cardLabel);

    int32_t accountField = Num(AccountField);
    if (payment == Payment::Debit && accountField == -1) accountField = Num(FieldCount) + 1;
    const int32_t amountField = Num(AmountField);
    if (accountField == -1) {
        if (LeftText(a.selector, 1) == "L" || LeftText(a.selector, 1) == "G" ||
            payment == Payment::Check) {
            const int32_t upTo = amountField != -1 ? amountField - 1 : Num(FieldCount) - 1;
            Text text;
            for (int32_t f = payment == Payment::Check ? 2 : 1; f <= upTo; ++f)
                text += GetField(f) + " ";
            SetMidText(line, 3, 26, text);
        }
    } else {
        const Text account = ListedAccount(GetDetailField(accountField));
        int32_t e = TextLength(account) + 1;
        if (e < 17) e = 17;
        SetMidText(line, 24 - e, e, " " + account);
    }

    Text name;
    if (Num(ExpiryField) != -1) {
        Text x = GetDetailField(Num(ExpiryField));
        if (payment == Payment::Debit) {
            const int32_t eq = FindText(x, "=");
            if (eq > 0) x = MidTextFrom(x, eq + 1);
        }
        // A listing is card data on paper: the expiry's place says only that
        // the record holds one.
        if (!TrimRightText(TrimLeftText(LeftText(x, 4))).empty()) SetMidText(line, 25, 4, "XXXX");
        if (TextLength(x) < 5) SetMidText(line, 29, 1, "*");
        name = NameFromExpiry(x);
    }
    st.col = restaurant ? 7 : 0;
    Text second;
    const bool hasSecond = Num(Amount2Field) != -1;
    if (hasSecond) {
        second = NormalizeAmount(GetDetailField(Num(Amount2Field)));
        SetMidText(line, 38, 7, MessageWithAmount(second, 446));
    }
    if (amountField != -1) {
        const Text t = AmountSum(amountField, second, payment == Payment::Debit);
        SetMidText(line, 30, 8, RightText(MessageWithAmount(t, 442), 8));
    } else if (Num(TxnType) == TxnKind::Command) {
        SetMidText(line, 10, 6, GetField(1));
        SetMidText(line, 17, 6, GetField(2));
        const Text shown = MessageWithAmount(GetField(0), 440);
        SetMidTextAll(line, 37 - TextLength(shown) + 1, shown);
    }
    if (width < 46 && hasSecond) {
        Flush(line);
        SetMidText(line, 26, 13, "TIP:" + MessageWithAmount(second, 442));
        st.col = -25;
    }

    if (Num(ExtraFieldsFlag) != 0) {
        int32_t k = amountField + 3 + (LeftText(a.selector, 1) == "F" ? 1 : 0);
        Text padded = SpaceText(38);
        LeftJustifyInto(padded, GetDetailField(k));
        SetMidTextAll(line, st.col + 42, padded);
        SetMidText(line, st.col + 46, 10, GetDetailField(k + 1));
        SetMidText(line, st.col + 57, 3, GetDetailField(k + 2));
        SetMidText(line, st.col + 62, 3, GetDetailField(k + 3));
        SetMidText(line, st.col + 68, 10, GetDetailField(k + 4));
        st.col += 28;
        if (width < 51) {
            Flush(line);
            st.col = -25;
        }
    } else {
        Text date = a.operation == "BD" ? TodayDate() : GetDetailField(21);
        const Text time = a.operation == "BD" ? TimeText() : GetDetailField(22);
        if (ProcFetch(DateFormat) == "2") date = MidTextFrom(date, 6);
        if (width < 51) {
            Flush(line);
            st.col = -25;
        }
        SetMidText(line, st.col + 39, 5, date);
        SetMidText(line, st.col + 45, 5, time);
        if (Num(ReadModeSlot) != 0) SetMidText(line, st.col + 51, 6, a.secondAnswer);
        if (width < 51) {
            Flush(line);
            st.col = 0;
        }
        int32_t p = 1;
        const Text shown = a.shownAnswer;
        do {
            if (st.col < 21 && p <= TextLength(shown)) {
                SetMidTextAll(line, width - 21 + st.col, MidTextFrom(shown, p));
                p += 22 - st.col;
            }
            Flush(line);
            st.col = 0;
        } while (p <= TextLength(shown));
    }

    st.col = Num(TableLayout) != 0 ? 1 : 10;
    if (width < 51) Flush(line);
    if (!name.empty()) {
        SetMidTextAll(line, st.col, " " + name);
        st.col = 37;
    }
    Flush(line);

    if (Num(FirstCmField) != -1 && a.code != "STx") FieldLines(a, line, TextLength(name));

    if (a.receiptFlag != 0) ListedReceipt();
}

}  // namespace nvx
