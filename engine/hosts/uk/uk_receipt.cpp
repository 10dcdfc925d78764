// The UK receipt. The card number is shown by its last four digits only and
// the expiry date is not printed: a receipt leaves the shop with the
// cardholder, and neither is needed to tell the card.
#include "hosts/uk/uk_receipt.h"

#include "core/amounts.h"
#include "core/codes_menu_tables.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/fleet/gas_table.h"
#include "hosts/shared/receipt_lines.h"
#include "hosts/uk/issue_start.h"
#include "txn/card_parse.h"
#include "txn/receipt_builder.h"
#include "txn/receipt_ctag_lines.h"
#include "txn/receipt_printer.h"

namespace nvx {

namespace {

constexpr int32_t kMsgDate = 10;
constexpr int32_t kMsgTime = 11;
constexpr int32_t kMsgTotal = 50;
constexpr int32_t kMsgDeclined = 88;
constexpr int32_t kMsgPurchase = 151;
constexpr int32_t kMsgCashback = 152;
constexpr int32_t kMsgCashbackTotal = 154;
constexpr int32_t kMsgClosing = 157;
constexpr int32_t kMsgQuantity = 188;
constexpr int32_t kMsgProduct = 189;
constexpr int32_t kMsgFooter = 528;
constexpr int32_t kMsgFuelNote = 707;
constexpr int32_t kMsgReprint = 726;
constexpr int32_t kKindLiteral = 9;
constexpr int32_t kCollectedSignatureRow = 24;
constexpr int32_t kSerDevReceiptDone = 5;
constexpr int32_t kFieldLineWidth = 31;

struct ReceiptState {
    std::string kept;  // the stage letter of the call that printed the first part
    // Set when the footer file could not be printed; later receipts then skip it until the module
    // is reset.
    bool footerFailed = false;
    void reset() { *this = ReceiptState{}; }
};
ReceiptState& St() {
    static ReceiptState s;
    return s;
}
void ResetUkReceipt() { St().reset(); }
NVX_REGISTER_RESET(ResetUkReceipt);

using hostrec::CentredLine;
using hostrec::ReceiptLine;

void AmountLine(const std::string& amount, int32_t message, const std::string& label = "") {
    Text line = label;
    PrintAmountLine(amount, message, line);
}

// A label written over the start of a value right-aligned in 31.
void RightAligned(const std::string& label, const std::string& value) {
    Text line = SpaceText(kFieldLineWidth);
    RightJustifyInto(line, value);
    SetMidTextAll(line, 1, label);
    PrintReceiptLine(line);
}

// The reply's text between its second and third FS.
std::string ReplyLine(const std::string& reply) {
    const std::string fs(1, '\x1c');
    // Falls back step by step when separators are missing: none gives the whole reply, one gives
    // what follows it, two give what follows the second. With all three, A, B, C, D separated by
    // FS gives C.
    const int32_t a = FindText(reply, fs);
    if (a == 0) return reply;
    const int32_t b = FindTextFrom(a + 1, reply, fs);
    if (b == 0) return MidTextFrom(reply, a + 1);
    const int32_t c = FindTextFrom(b + 1, reply, fs);
    if (c == 0) return MidTextFrom(reply, b + 1);
    return MidText(reply, b + 1, c - b - 1);
}

// Returns the expiry text the field lines' cut rule reads.
std::string FirstPart(int32_t collect, int32_t header, int32_t kind, bool& stop) {
    // A collected receipt leaves out the merchant's four heading lines, as does a layout of 0.
    if (header != 0 && collect == 0)
        for (int32_t s = MerchantId; s <= MerchantId + 3; ++s) CentredLine(ProcFetch(s));
    // One setup text holds both numbers: the terminal in its first eight characters, the merchant
    // from the ninth on.
    const std::string s4 = KeyedText(4, ProcFetchNum(MerchantIndex));
    CentredLine("MERCH:" + MidTextFrom(s4, 9));
    CentredLine("TID:" + LeftText(s4, 8));
    // The stop flag makes UkReceipt return without touching its stage letter, so the next call
    // does not take this part as printed.
    if (ProcFetchNum(ReceiptLineCount) != 0) {
        stop = true;
        return std::string();
    }
    PrinterModeCodes(collect);
    CentredLine(ProcFetch(ReceiptHeaderText));
    ReceiptLine("");
    ReceiptLine(ProcFetch(CardName));
    std::string work;
    int32_t mode = -2;
    ParseSwipe(work, mode);

    int32_t field = ProcFetchNum(AccountField);
    // A debit payment without an account field has its card number looked for in the field after
    // the last counted one.
    if (kind == Payment::Debit && field == -1) field = ProcFetchNum(FieldCount) + 1;
    if (field != -1) {
        ReceiptLine("CARD NO. " + hostrec::LastFourShown(GetField(field), 'X'));
        std::string issue, start;
        IssueAndStartDate(issue, start);
        // The start date wins over the issue number, and at most one of them is printed: "0324"
        // prints as 03/24. A start that is not four characters long falls back to the issue
        // number.
        if (TextLength(start) == 4)
            ReceiptLine("START DATE: " + LeftText(start, 2) + "/" + MidText(start, 3, 2));
        else if (!issue.empty())
            ReceiptLine("ISSUER: " + issue);
    }
    std::string expiry;
    const int32_t ef = ProcFetchNum(ExpiryField);
    if (ef == -1) {
        // Keeps the line that the cardholder's name would have taken.
        ReceiptLine("");
    } else {
        expiry = GetField(ef);
        // The cardholder's name stands where the expiry date would.
        ReceiptLine(TrimRightText(ProcFetch(CardholderName)));
        // Fewer than five characters means that only a date was entered, so the card is marked as
        // keyed. A missing "Cmp" tag reads as "N" and prints KEYED, not KEYED CNP.
        if (TextLength(expiry) < 5)
            ReceiptLine(TagValueOrDefault("Cmp", "N") != "N" ? "KEYED CNP" : "KEYED");
    }
    ReceiptLine(MessageText(kMsgDate) + " " + ProcFetch(TxnDate) + "  " +
                ProcFetch(SequenceNumber) + " ");
    ReceiptLine(MessageText(kMsgTime) + " " + ProcFetch(TxnTime));

    int32_t menuMode = 0;
    std::string label = MenuText(menuMode, ProcFetchNum(MenuRow), ProcFetchNum(MenuColumn));
    std::string amount = GetFieldAmount(ProcFetchNum(AmountField));
    const int32_t cf = ProcFetchNum(ExtraAmountField);
    const int32_t type = ProcFetchNum(TxnType), industry = ProcFetchNum(IndustryClass);
    std::string cashback;
    if (cf == -1) {
        // The hotel wording replaces the menu text only when the transaction has no extra amount
        // field.
        if (industry == Industry::Hotel) {
            if (type == TxnKind::C7Group || type == TxnKind::AmountChange) label = "AUTH ONLY";
            if (type == TxnKind::Completion) label = "SALE";
        }
    } else if (AmountSign(GetFieldAmount(cf)) != 0) {
        cashback = GetFieldAmount(cf);
        // A cash back that is not zero decides the label, whatever the menu or the type says.
        label = "PWCB";
    }
    const std::string currency = ProcFetch(CurrencyText);
    if (!cashback.empty()) {
        ReceiptLine(label);
        const std::string purchase = amount;
        // From here on the amount includes the cash back, also for the restaurant total further
        // down. A purchase of 2000 with 1000 cash back prints 2000, 1000 and 3000; the purchase
        // line is dropped when only cash was taken.
        amount = AddNumText(amount, cashback);
        if (AmountSign(purchase) != 0) AmountLine(currency + purchase, kMsgPurchase);
        AmountLine(currency + cashback, kMsgCashback);
        AmountLine("", 0);
        AmountLine(currency + amount, kMsgCashbackTotal);
    } else {
        AmountLine(currency + amount, 0, label);
    }
    const int32_t a2 = ProcFetchNum(Amount2Field);
    if (industry == Industry::Restaurant && a2 != -1) {
        const std::string second = GetFieldAmount(a2);
        Text label2;
        TextGrid(label2, a2, 2);
        AmountLine(currency + second, 0, label2);
        // While the second amount is zero, the total line shows that zero and not the first
        // amount; otherwise it shows the sum of both.
        AmountLine(currency + (AmountSign(second) == 0 ? second : AddNumText(amount, second)),
                   kMsgTotal);
    }
    return expiry;
}

// Compares with case, so "CmI" is kept off the field lines while "CMI" would be let through.
bool ExcludedTag(const std::string& tag) {
    for (const char* t : {"Cmp", "exp", "CmI", "cmo", "cmv", "cmh"})
        if (tag == t) return true;
    return false;
}

// Prints the remaining entry fields whose tag starts with C in either case. The account and expiry
// rows are passed over by index, whatever their tag, so a change to the filters must keep that
// test.
void FieldLines(const std::string& expiry) {
    const int32_t first = ProcFetchNum(FirstEntryField) < 0 ? 0 : ProcFetchNum(FirstEntryField);
    int32_t limit = ProcFetchNum(ShownFieldLimit);
    // The limit may be stored negative; its size is what counts, held to 21 rows.
    if (limit < 0) limit = -limit;
    if (limit > 21) limit = 21;
    const bool cut = MidText(expiry, 6, 1) == "~";
    for (int32_t r = first; r < limit; ++r) {
        Text tag;
        TextGrid(tag, r, 0);
        if (UpperText(LeftText(tag, 1)) != "C" || ExcludedTag(tag)) continue;
        const int32_t kind = NumGrid(0, r, 4);
        if (kind == kKindLiteral) continue;
        // The card's own number never reaches a receipt this way.
        if (r == ProcFetchNum(AccountField) || r == ProcFetchNum(ExpiryField)) continue;
        std::string value = TrimRightText(GetField(r));
        // When the sixth character of the expiry text is "~", values that begin with "~" lose
        // their first six characters: "~12345ABC" prints as ABC. A value with nothing left after
        // the cut prints no line.
        if (LeftText(value, 1) == "~" && cut) value = MidTextFrom(value, 7);
        if (value.empty()) continue;
        Text label;
        TextGrid(label, r, 2);
        PrintLabelledValue(value, label, kind, '=');
    }
}

// Prints what depends on the host's answer, from the reply text down to the closing line. It can
// run in a later call than FirstPart, so it fetches the slots it needs again; only the expiry text
// is handed over.
void SecondPart(int32_t width, int32_t collect, int32_t header, int32_t kind,
                const std::string& stage, const std::string& expiry) {
    if (stage == "R") ReceiptLine(MessageText(kMsgReprint));
    if (stage == "D") ReceiptLine(MessageText(kMsgDeclined));
    ReceiptLine(ReplyLine(ProcFetch(ResponseText)));
    // An unauthorised transaction ends here: the reply line and six blank lines, with no
    // signature, footer or closing line.
    if (ProcFetchNum(AuthorizeOKStore) == 0) {
        for (int i = 0; i < 6; ++i) ReceiptLine("");
        return;
    }
    const int32_t code = ProcFetchNum(ProcessorCode), type = ProcFetchNum(TxnType);
    // The code becomes part of a file name, so only printable characters other than the space are
    // taken, 33 to 126.
    if (code > ' ' && code < 127) {
        const std::string name =
            std::string("RECEIPT.") +
            (type == TxnKind::Return || type == TxnKind::VoidOrForce ? "1" : "0") +
            (code >= 97 ? "1" : "0") + std::string(1, char(code));
        int32_t error = 0;
        PrintFile(name, error);
    }
    ReceiptLine("");
    const int32_t industry = ProcFetchNum(IndustryClass);
    std::string fieldExpiry = expiry;
    if (industry == Industry::Gas) {
        std::string product, quantity, flag;
        LookupGasTable(GetFieldAmount(ProcFetchNum(AmountField)), product, quantity, flag);
        RightAligned(MessageText(kMsgQuantity), FormatAmountText2(quantity) + flag);
        const std::string p = TextLength(product) < 3 ? std::string(".00") : product;
        // The last three digits are decimals: "1299" prints as 1.299.
        RightAligned(MessageText(kMsgProduct),
                     LeftText(p, TextLength(p) - 3) + "." + RightText(p, 3));
        // For fuel the flag takes the place of the expiry text, so the cut rule in FieldLines
        // reads its sixth character instead.
        fieldExpiry = flag;
    }
    // The variable carries the tag into the search and is printed afterwards as the value found.
    std::string hose = "cmh";
    const int32_t row = FindTagValue(hose);
    if (row >= 0) {
        Text label;
        TextGrid(label, row, 2);
        ReceiptLine(label + ": " + hose);
        ReceiptLine("");
    }
    if (collect == 0 && ProcFetchNum(DesignationSwitch) != 0) FieldLines(fieldExpiry);

    const std::string request = ProcFetch(RequestText);
    // Requests that start with D, and C7, get no signature part.
    if (LeftText(request, 1) != "D" && request != "C7") {
        // A collected receipt has no signature line of its own; its line number is set to a fixed
        // row instead.
        if (collect != 0) ProcStoreNum(kCollectedSignatureRow, LineNumber);
        if (kind == Payment::Credit && collect == 0) {
            if (ProcFetch(ReceiptBlock).empty()) {
                ReceiptLine("");
                ReceiptLine("SIGN BELOW");
                ReceiptLine("");
                ReceiptLine("");
                ReceiptLine(RepeatChar(36, ProcFetchNum(FillCharCode)));
                if (industry == Industry::Gas) ReceiptLine(MessageText(kMsgFuelNote));
            } else {
                ReceiptLine("");
                const ReceiptServices& services = GetReceiptServices();
                // The device service is optional, so it is tested before the call.
                if (services.serDevIO) {
                    int32_t status = ProcFetchNum(SerDevStatus);
                    services.serDevIO(kSerDevReceiptDone, status, Text());
                }
            }
        }
        ReceiptLine("");
    }
    // The footer, the closing line and the paper feed belong to a printed receipt only.
    if (collect != 0) return;
    ReceiptState& st = St();
    if (!st.footerFailed) {
        int32_t error = 0;
        PrintFile(ProcFetch(FilePrefix) + MessageText(kMsgFooter), error);
        if (error != 0) st.footerFailed = true;
    }
    PrinterModeCodes(collect);
    const std::string closing = " " + MessageText(kMsgClosing) + " ";
    // Splits what the closing text leaves of the line: width 40 and a text of 12 give 14 dashes on
    // each side. An odd remainder leaves the line one short, and a text wider than the line gets
    // no dashes.
    const int32_t half = (width - TextLength(closing)) / 2;
    const std::string dashes = half > 0 ? RepeatChar(half, '-') : std::string();
    ReceiptLine(dashes + closing + dashes);
    const int32_t printer = ProcFetchNum(PrinterType);
    if (header != 0 && printer != 7 && printer != 17)
        for (int i = 0; i < 6; ++i) ReceiptLine("");
}

}  // namespace

// A call with stage "Q" prints only the first part and keeps the letter; the next call sees it and
// goes straight to the second part. Any other stage prints both parts in one call. In the two-call
// case the expiry text is empty in the second part, so FieldLines cuts nothing unless the fuel
// flag stands in for it.
void UkReceipt() {
    ReceiptState& st = St();
    const int32_t width = ProcFetchNum(LineWidth);
    const int32_t collect = ProcFetchNum(CollectReceipt);
    const int32_t header = ProcFetchNum(ReceiptLayout);
    const int32_t kind = ProcFetchNum(PaymentType);
    const std::string stage = LeftText(ProcFetch(ReceiptKind), 1);
    std::string expiry;
    if (st.kept != "Q") {
        bool stop = false;
        expiry = FirstPart(collect, header, kind, stop);
        if (stop) return;
        if (stage == "Q") {
            st.kept = stage;
            return;
        }
    }
    st.kept = stage;
    SecondPart(width, collect, header, kind, stage, expiry);
}

}  // namespace nvx
