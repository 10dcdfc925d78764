/*
 * Prints a receipt line by line from the slots of the current transaction: heading, card and
 * amounts first, then response, signature area and closing text. BuildReceipt can do this in two
 * runs: one of kind "Q" stops after the amounts, and the run after it goes on with the response.
 * Work that belongs to other modules, such as parsing a swipe or wording a bank message, is called
 * through installed services, and a step whose service is absent is passed over. The previous kind
 * and a failed trailer file are remembered until an engine reset.
 */
#include "txn/receipt_builder.h"

#include "core/amounts.h"
#include "core/codes_menu_tables.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/tagged_fields.h"
#include "txn/receipt_ctag_lines.h"
#include "txn/receipt_printer.h"

namespace nvx {

namespace {

constexpr int32_t kMsgDate = 10;
constexpr int32_t kMsgTime = 11;
constexpr int32_t kMsgAccount = 12;
constexpr int32_t kMsgCardholder = 4;
constexpr int32_t kMsgDebitCard = 20;
constexpr int32_t kMsgTotal = 30;
constexpr int32_t kMsgDeclined = 34;
constexpr int32_t kMsgApproved = 35;
constexpr int32_t kMsgIndustryTotal = 50;
constexpr int32_t kMsgSequence = 86;
constexpr int32_t kMsgKindD = 88;
constexpr int32_t kMsgAmount = 151;
constexpr int32_t kMsgSecondAmount = 152;
constexpr int32_t kMsgThirdAmount = 153;
constexpr int32_t kMsgSignature = 156;
constexpr int32_t kMsgClosing = 157;
constexpr int32_t kMsgNoExpiry = 159;
constexpr int32_t kMsgTrailerExt = 528;
constexpr int32_t kMsgResponse = 600;
constexpr int32_t kMsgFuelNote = 707;
constexpr int32_t kMsgKindR = 726;
constexpr int32_t kMsgFooterFile = 961;

constexpr int32_t kSerDevReceiptDone = 5;
constexpr int32_t kRunModeBankAnswer = 66;  // "B"
constexpr int32_t kCollectedSignatureRow = 24;
constexpr int32_t kResponseLimit = 20;
constexpr int32_t kApprovalCodeLength = 6;
constexpr int32_t kBalanceAfter = 10;
constexpr int32_t kSignatureFill = 33;
constexpr int32_t kFeedLines = 6;
// Label column of the form's field table.
constexpr int32_t kLabelColumn = 2;

struct ReceiptBuilderState {
    // "Q" here means that the upper half is already printed and the next run starts below it.
    Text previousKind;  // the kind of the previous run
    // Once set, later receipts no longer try the trailer file and print the built-in closing until
    // a reset.
    bool trailerFailed = false;
    void reset() { *this = ReceiptBuilderState{}; }
};

ReceiptBuilderState& State() {
    static ReceiptBuilderState state;
    return state;
}

void ResetReceiptBuilder() { State().reset(); }
NVX_REGISTER_RESET(ResetReceiptBuilder);

// Installed once by the programs that own the services; not part of the
// state a request changes.
ReceiptServices& Services() {
    static ReceiptServices services;
    return services;
}

void Line(const Text& text) {
    Text line = text;
    PrintReceiptLine(line);
}

void EmptyLine() { Line(Text()); }

void Centred(const Text& text) {
    // The request has to be stored before the line is printed, because the text itself carries no
    // sign of it.
    ProcStoreNum(-2, CentreRequest);
    Line(text);
}

void Amount(const Text& amount, int32_t message) {
    Text line;
    PrintAmountLine(amount, message, line);
}

bool TxnTypeGetsAvs(int32_t type) { return (type >= 1 && type <= 5) || type == 8; }

// The processor's receipt text: RECEIPT.0 + 1 for lower-case codes, else 0,
// + the code; none for a code that no file name can carry.
Text ProcessorReceiptFile(int32_t code) {
    if (code <= ' ' || code >= 127) return Text();
    // Code "a" gives "RECEIPT.01a" and code "A" gives "RECEIPT.00A", so the two stay apart even
    // where file names ignore case.
    return Text("RECEIPT.0") + (code >= 'a' ? "1" : "0") + Text(1, static_cast<char>(code));
}

// Runs the swipe parser over the expiry field the way the account line
// needs it: the parser leaves the cardholder name of a swiped card in its
// slot, which a reprint has from nowhere else.
void ParseKeptSwipe() {
    Text work;
    int32_t mode = -2;
    if (Services().parseSwipe) Services().parseSwipe(work, mode);
}

void AccountLine(int32_t t) {
    int32_t field = ProcFetchNum(AccountField);
    // A debit form without an account field of its own has the account at FieldCount + 1, one
    // place behind the total that FormAmountTotal stores at FieldCount.
    if (t == Payment::Debit && field == -1) field = ProcFetchNum(FieldCount) + 1;
    // Without an account field the cardholder's name is left out as well.
    if (field == -1) return;
    // Whatever the payment type, only the last four characters are shown,
    // and nothing is glued behind them that could read as a digit of the
    // number. The expiry is not printed at all, not even as a masked place.
    Line(MessageText(kMsgAccount) + " " + MaskedAccount(GetField(field)));
    ParseKeptSwipe();
    const Text name = TrimRightText(ProcFetch(CardholderName));
    if (!name.empty()) Line(MessageText(kMsgCardholder) + " " + name);
}

void Amounts(int32_t t) {
    Text total = GetFieldAmount(ProcFetchNum(AmountField));
    int32_t label = kMsgAmount;
    if (t == Payment::Debit) {
        EmptyLine();
        Text second = GetFieldAmount(ProcFetchNum(ExtraAmountField));
        // The processor's module leaves its amount in ResultText, which is read straight after the
        // call.
        DispatchProcessor(ModuleOp::ReceiptAmount);
        Text third = ProcFetch(ResultText);
        // When the module gives none, the stored debit fee takes its place, except for "DB", whose
        // total leaves the fee out in FormAmountTotal too.
        if (third.empty() && ProcFetch(RequestText) != "DB") third = ProcFetch(DebitFee);
        if (AmountSign(total) != 0) Amount(total, kMsgAmount);
        if (AmountSign(second) != 0) Amount(second, kMsgSecondAmount);
        if (AmountSign(third) != 0) Amount(third, kMsgThirdAmount);
        // Amounts of 20.00, 5.00 and 1.50 give three lines, the rule and then 26.50 under the
        // total label. A zero amount gets no line and changes nothing in the sum.
        total = AddNumText(AddNumText(total, second), third);
        // The rule of fill characters under the amounts.
        Amount(Text(), 0);
        label = kMsgTotal;
    }
    int32_t extraField = ProcFetchNum(Amount2Field);
    // A restaurant form shows the sum so far, the extra amount under the form's own label, and
    // then the new sum: 40.00, 6.00, 46.00. The first two are printed even when the extra amount
    // is zero.
    if (ProcFetchNum(IndustryClass) == Industry::Restaurant && extraField != -1) {
        Amount(total, label);
        Text extra = GetFieldAmount(extraField);
        Text extraLabel;
        TextGrid(extraLabel, extraField, kLabelColumn);
        int32_t none = 0;
        PrintAmountLine(extra, none, extraLabel);
        if (AmountSign(extra) != 0) total = AddNumText(total, extra);
        label = kMsgIndustryTotal;
    }
    if (AmountSign(total) != 0) Amount(total, label);
}

void ResponseLines(int32_t w, int32_t layout) {
    Text line = ProcFetch(ResponseText);
    if (ProcFetchNum(FileExchangeFlag) != 0 && ProcFetchNum(RequestInterfaceMode) != 0) {
        if (ProcFetchNum(RunMode) == kRunModeBankAnswer) {
            if (Services().bankMessage) {
                int32_t ok = -1;
                Text ps2000;
                Services().bankMessage(line, ok, ps2000);
            }
        } else if (LeftText(line, 1) == "Y" || LeftText(line, 1) == "N") {
            // The leading Y or N is an answer flag in front of the text and is not printed.
            line = MidTextFrom(line, 2);
        }
    } else if (layout != 2) {
        line = ProcFetch(AnswerText);
    }
    Text overflow;
    // A response of 26 characters keeps its first 6 beside the "#" and sends the other 20 to the
    // lines below. Only a response of at most 20 characters can get the AVS text added.
    if (TextLength(line) > kResponseLimit) {
        overflow = MidTextFrom(line, kApprovalCodeLength + 1);
        line = LeftText(line, kApprovalCodeLength) + " ";
    } else if (layout != 2 && TxnTypeGetsAvs(ProcFetchNum(TxnType)) && Services().avsResultText) {
        Services().avsResultText(line);
    }
    int32_t balance = FindText(line, "BAL ");
    // The text from "BAL " on is dropped, not moved to the overflow. At position 12 the line keeps
    // its first 11 characters; at position 10 or before nothing is cut.
    if (balance > kBalanceAfter) line = LeftText(line, balance - 1);
    if (TextLength(line) > w) {
        // Looks backwards from the paper width for a blank to break at, and the blank itself is
        // lost. Nothing before position 20 is tried, so a line without a blank in that range stays
        // whole.
        for (int32_t p = w; p >= kResponseLimit; --p) {
            if (MidText(line, p, 1) == " ") {
                overflow = MidTextFrom(line, p + 1) + " " + overflow;
                line = LeftText(line, p - 1);
                break;
            }
        }
    }
    Line(MessageText(kMsgResponse) + "# " + line);
    // A width of nothing would never use the rest up.
    int32_t step = w > 0 ? w : 40;
    // The rest is cut by width alone, without regard to words: 90 characters at width 40 print as
    // 40, 40 and 10.
    while (!overflow.empty()) {
        Line(LeftText(overflow, step));
        overflow = MidTextFrom(overflow, step + 1);
    }
}

void SignatureArea(int32_t w, int32_t c, int32_t layout, int32_t t) {
    Text code = ProcFetch(RequestText);
    // Codes that begin with "D", and "C7", get no signature area.
    if (LeftText(code, 1) == "D" || code == "C7") return;
    int32_t industry = ProcFetchNum(IndustryClass);
    Text fill = FillChar();
    if (c != 0) {
        // With CollectReceipt set, a fixed row number goes into LineNumber in place of printed
        // signature lines.
        ProcStoreNum(kCollectedSignatureRow, LineNumber);
    } else if (layout != 0 && industry != Industry::Gas && industry != Industry::FuelPump &&
               ProcFetchNum(PurchaseCardLevel) == 0) {
        Text first = MessageText(kMsgSignature);
        // The prompt is filled up to the paper width: at width 40 a prompt of 12 characters is
        // followed by 28 fill characters.
        Line(first + RepeatChar(w - TextLength(first), CharCode(fill)));
        Line(RepeatChar(w, CharCode(fill)));
        Line(RepeatChar(w, CharCode(fill)));
    }
    if (t == Payment::Credit && c == 0) {
        // The line to sign on is printed only when ReceiptBlock is empty; otherwise the device
        // service, if installed, is told that the receipt is done.
        if (ProcFetch(ReceiptBlock).empty()) {
            EmptyLine();
            EmptyLine();
            Line("X " + RepeatChar(kSignatureFill, CharCode(fill)));
            if (industry == Industry::Gas) Line(MessageText(kMsgFuelNote));
        } else {
            EmptyLine();
            if (Services().serDevIO) {
                int32_t status = ProcFetchNum(SerDevStatus);
                Services().serDevIO(kSerDevReceiptDone, status, Text());
            }
        }
    }
}

void Trailer(int32_t w, int32_t c, int32_t layout) {
    ReceiptBuilderState& st = State();
    if (!st.trailerFailed) {
        int32_t error = 0;
        PrintTextFile(ProcFetch(ProgramDir) + ProcFetch(FilePrefix) + MessageText(kMsgTrailerExt),
                      error);
        if (error == 0)
            EmptyLine();
        else
            st.trailerFailed = true;
    }
    // Tested again instead of in an else branch, so the receipt on which the file first fails also
    // gets the built-in closing.
    if (st.trailerFailed) {
        int32_t expiry = ProcFetchNum(ExpiryField);
        // An expiry field shorter than 5 characters brings the note; in the other cases an empty
        // line takes its place, so the layout keeps its height.
        Line(expiry != -1 && TextLength(GetField(expiry)) < 5 ? MessageText(kMsgNoExpiry) : Text());
        PrinterModeCodes(c);
        Text closing = " " + MessageText(kMsgClosing) + " ";
        // At width 40 a closing text of 12 characters gets 14 dashes on either side; at width 41
        // it is still 14, as the odd column is dropped.
        Text dashes = RepeatChar((w - TextLength(closing)) / 2, '-');
        Line(dashes + closing + dashes);
        int32_t type = ProcFetchNum(PrinterType);
        if (layout != 0 && type != 7 && type != 17)
            for (int32_t i = 0; i < kFeedLines; ++i) EmptyLine();
    }
}

}  // namespace

void SetReceiptServices(const ReceiptServices& services) { Services() = services; }
const ReceiptServices& GetReceiptServices() { return Services(); }

Text MaskedAccount(const Text& account) {
    int32_t len = TextLength(account);
    // A number of 16 digits becomes 12 stars and its last 4 digits. Text of 4 characters or fewer
    // comes back unmasked.
    return len <= 4 ? account : RepeatChar(len - 4, '*') + RightText(account, 4);
}

void BuildReceipt() {
    ReceiptBuilderState& st = State();
    int32_t w = ProcFetchNum(LineWidth);
    int32_t c = ProcFetchNum(CollectReceipt);
    int32_t layout = ProcFetchNum(ReceiptLayout);
    int32_t t = ProcFetchNum(PaymentType);
    Text kind = LeftText(ProcFetch(ReceiptKind), 1);

    // After a "Q" run everything up to the amounts is already on the paper and must not be printed
    // twice.
    if (st.previousKind != "Q") {
        if (layout != 0 && c == 0)
            for (int32_t s = MerchantId; s <= MerchantId + 3; ++s) Centred(ProcFetch(s));
        Centred(KeyedText(5, ProcFetchNum(MerchantIndex)));
        // Leaves without recording the kind, so the next run starts again from the heading.
        if (ProcFetchNum(PrintStopCode) != 0) return;
        PrinterModeCodes(c);
        Centred(ProcFetch(ReceiptHeaderText));
        Centred(MessageText(kMsgDate) + ":" + ProcFetch(TxnDate) + "  " + MessageText(kMsgTime) +
                ":" + LeftText(ProcFetch(TxnTime), 5));
        EmptyLine();
        int32_t menuMode = 0;
        Text name = t == Payment::Debit ? MessageText(kMsgDebitCard) : ProcFetch(CardName);
        // A receipt without the card's name (a reprint) shows the
        // transaction's name alone, never behind a bare colon.
        const Text title = MenuText(menuMode, ProcFetchNum(MenuRow), ProcFetchNum(MenuColumn));
        Centred(name.empty() ? title : name + ": " + title);
        Centred("**" + MessageText(ProcFetchNum(AuthOK) != 0 ? kMsgApproved : kMsgDeclined) + "**");
        EmptyLine();
        AccountLine(t);
        Text sequence = ProcFetch(SequenceNumber);
        if (!sequence.empty()) Line(MessageText(kMsgSequence) + "  " + sequence);
        EmptyLine();
        Amounts(t);
        if (kind == "Q") {
            st.previousKind = kind;
            return;
        }
    }

    // A kind other than "Q" ends the split receipt here, and the following run prints its heading
    // again.
    st.previousKind = kind;
    Line(kind == "R" ? MessageText(kMsgKindR) : kind == "D" ? MessageText(kMsgKindD) : Text());
    ResponseLines(w, layout);
    int32_t error = 0;
    Text receiptFile = ProcessorReceiptFile(ProcFetchNum(ProcessorCode));
    if (!receiptFile.empty()) PrintFile(receiptFile, error);
    EmptyLine();
    if (c == 0 && ProcFetchNum(DesignationSwitch) != 0) PrintTaggedFieldLines();
    SignatureArea(w, c, layout, t);
    EmptyLine();
    // A collected receipt ends here without trailer or footer, so Trailer is only reached with c
    // equal to 0.
    if (c != 0) return;
    Trailer(w, c, layout);
    // The footer comes from the data directory, while the trailer file is looked for in the
    // program directory.
    PrintTextFile(ProcFetch(DataDir) + MessageText(kMsgFooterFile), error);
}

}  // namespace nvx
