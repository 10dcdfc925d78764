// The card-payment receipt of variant H, with German captions: terminal and
// receipt numbers from the host's reply, the payment kind, bank code and
// account from track 3 of a domestic debit card, amounts, the approval,
// date and time, a receipt text chosen by card kind and processor, and the
// footer. Card and account numbers are printed masked to their last four
// digits and the expiry date not at all.
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts/iso8583_gh/variant_h.h"
#include "txn/receipt_builder.h"
#include "txn/receipt_printer.h"

namespace nvx {

namespace {

// Message-table numbers: MessageText turns the first five into captions, while kMsgFooterFile
// yields the footer's file name, to which FilePrefix is added.
constexpr int32_t kMsgTrace = 737;
constexpr int32_t kMsgMerchant = 818;
constexpr int32_t kMsgExpiry = 13;
constexpr int32_t kMsgApproved = 35;
constexpr int32_t kMsgAuth = 119;
constexpr int32_t kMsgFooterFile = 528;
inline constexpr const char* kHiddenExpiry = "**/**";

}  // namespace

// Prints from top to bottom in one pass, taking its values from slots and from the host's reply. A
// declined transaction leaves halfway, after the amounts; an approved one goes on to the approval
// text, the date line, the chosen text file, the copy mark and the footer.
void GermanReceipt(int32_t cardState) {
    const int32_t width = ProcFetchNum(LineWidth);
    const int32_t layout = ProcFetchNum(ReceiptLayout);
    const int32_t paymentType = ProcFetchNum(PaymentType);
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const Text kind = LeftText(ProcFetch(ReceiptKind), 1);
    const int32_t processor = ProcFetchNum(ProcessorCode);
    const Text reply = ProcFetch(ResponseText);
    const int32_t cardParse = ProcFetchNum(CardParseResult);
    const Text track2 = ProcFetch(Track2Text);
    const Text track3 = ProcFetch(TrackExtraText);
    const int32_t type = ProcFetchNum(TxnType);
    const int32_t printer = ProcFetchNum(PrinterType);
    const int32_t industry = ProcFetchNum(IndustryClass);
    // Reads the reply, not the request. A reply that is no message gives empty fields, so captions
    // printed without a check, such as TERMINALNUMMER, then stand alone.
    auto field = [&](int32_t n) { return gh::Field(merchant, reply, n); };
    const Text processing = field(3);

    PrinterModeCodes(0);
    gh::ReceiptLine(ProcFetch(ReceiptHeaderText));
    gh::ReceiptBlank();
    gh::ReceiptLine("KARTENZAHLUNG");
    gh::ReceiptBlank();
    if (layout != 0)
        for (int32_t s = MerchantId; s <= MerchantId + 3; ++s) gh::ReceiptLine(ProcFetch(s));
    gh::ReceiptLine(KeyedText(5, merchant));
    gh::ReceiptBlank();
    gh::ReceiptLine("TERMINALNUMMER: " + field(41));
    // Field 3 serves twice: its last four digits are the receipt number and its first two choose
    // the payment kind below, so "880123" gives 0123 and ELV.
    gh::ReceiptLine("BELEGNUMMER: " + RightText(processing, 4));
    gh::ReceiptLine(MessageText(kMsgTrace) + ": " + field(11));
    if (!field(37).empty()) gh::ReceiptLine("POS NR: " + field(37));
    gh::ReceiptBlank();
    if (!field(42).empty()) {
        gh::ReceiptLine(MessageText(kMsgMerchant) + ": " + field(42));
        gh::ReceiptBlank();
    }
    Text payment = "Kreditkarten";
    if (cardState == 1 && LeftText(processing, 2) == "88")
        payment = "ELV";
    else if (cardState == 1 && LeftText(processing, 2) == "00")
        payment = "POZ";
    gh::ReceiptLine("TRANSAKTIONS-ART: " + payment);
    gh::ReceiptBlank();
    gh::ReceiptLine(ProcFetch(CardName));
    if (ProcFetchNum(ExpiryField) != -1)
        gh::ReceiptLine(MessageText(kMsgExpiry) + ": " + kHiddenExpiry);
    else
        gh::ReceiptBlank();
    if (!track3.empty() && cardState == 1) {
        // Positions count from 1. With "=" at 13 and 25, the bank code is the eight characters 5
        // to 12 and the account the ten characters 14 to 23; the character just before the second
        // "=" is left out. A missing separator leaves the value empty after its caption.
        const int32_t p = FindText(track3, "=");
        const int32_t q = p > 0 ? FindTextFrom(p + 1, track3, "=") : 0;
        gh::ReceiptLine("BANKLEITZAHL: " + (p > 5 ? MidText(track3, 5, p - 5) : Text()));
        gh::ReceiptLine("KONTONUMMER: " +
                        (q > p + 2 ? MaskedAccount(MidText(track3, p + 1, q - p - 2)) : Text()));
    } else {
        const int32_t accountField = ProcFetchNum(AccountField);
        Text account;
        if (accountField != -1) {
            account = MaskedAccount(GetField(accountField));
            // The "M" goes on after masking, so it is not taken for part of the account number.
            if (cardParse == 0 && track2.empty()) account = "M" + account;
        }
        gh::ReceiptLine("KARTE: " + account);
    }
    gh::ReceiptBlank();
    gh::ReceiptLine(gh::TransactionName());
    gh::ReceiptBlank();

    gh::ReceiptAmounts(paymentType, industry);

    // Without an approval the answer text and five empty lines end the receipt: no date line, text
    // file, copy mark or footer follows.
    if (ProcFetchNum(AuthorizeOKStore) == 0) {
        gh::ReceiptLine(ProcFetch(AnswerText));
        for (int32_t i = 0; i < 5; ++i) gh::ReceiptBlank();
        return;
    }
    Text text = reply;
    const int32_t exchange = ProcFetchNum(FileExchangeFlag);
    const int32_t interfaceMode = ProcFetchNum(RequestInterfaceMode);
    // Layout 2 keeps the raw reply whatever the two flags say; other layouts keep it only when
    // both are set.
    if ((exchange == 0 || interfaceMode == 0) && layout != 2) text = ProcFetch(AnswerText);
    if (exchange != 0 && interfaceMode != 0 &&
        (LeftText(text, 1) == "Y" || LeftText(text, 1) == "N"))
        text = MidTextFrom(text, 2);
    Text rest;
    // A long text carries the approval in its first six characters, and what follows is wrapped
    // below. A short one is the approval as a whole, and the optional AVS hook gets it before the
    // caption is put in front.
    if (TextLength(text) > 20) {
        rest = MidTextFrom(text, 7);
        text = MessageText(kMsgApproved) + " " + LeftText(text, 6);
    } else {
        if (layout != 2 && type >= TxnKind::Sale && type <= TxnKind::VoidOrForce) {
            if (const auto avs = GetReceiptServices().avsResultText) avs(text);
        }
        text = MessageText(kMsgApproved) + " " + text;
    }
    // An empty rest has no bar, so this concerns long texts only. With the bar at 7, six
    // characters join the approval line and the rest resumes at 9, past the bar and one more
    // character.
    const int32_t bar = FindText(rest, "|");
    if (field(39) == "A2" && bar > 0) {
        text += " " + MessageText(kMsgAuth) + LeftText(rest, bar - 1);
        rest = MidTextFrom(rest, bar + 2);
    }
    gh::ReceiptLine(text);
    // The width test prevents an endless loop, since a width of 0 would never move the position
    // on. Fifty characters at width 40 give lines of 40 and 10.
    for (int32_t at = 1; at <= TextLength(rest) && width > 0; at += width)
        gh::ReceiptLine(MidText(rest, at, width));
    gh::ReceiptBlank();
    gh::ReceiptLine(LeftText(ProcFetch(TxnDate), 5) + "  " + field(17) + "  " +
                    LeftText(ProcFetch(TxnTime), 5));
    gh::ReceiptBlank();

    // The digit is 2 or 0 by card state, plus one for a return or void.
    const Text d = cardState == 1
                       ? (type == TxnKind::Return || type == TxnKind::VoidOrForce ? "3" : "2")
                       : (type == TxnKind::Return || type == TxnKind::VoidOrForce ? "1" : "0");
    int32_t error = 0;
    // The second digit marks codes from 97 ("a") up, so "z" and "Z" get names that differ in more
    // than case: a sale with card state 1 gives RECEIPT.21z and RECEIPT.20Z. The error is not
    // examined, and the receipt goes on regardless.
    PrintFile(
        Text("RECEIPT.") + d + (processor >= 97 ? "1" : "0") + static_cast<char>(processor & 0xFF),
        error);
    gh::ReceiptBlank();
    gh::ReceiptCopyMark(kind);
    hv::HState& st = hv::State();
    // The state outlasts this call: while it is 0 each approved receipt prints the footer file and
    // keeps the result, and once it is nonzero the file is skipped.
    if (st.footerState == 0) {
        int32_t footer = 0;
        PrintFile(ProcFetch(FilePrefix) + MessageText(kMsgFooterFile), footer);
        st.footerState = footer;
    }
    if (st.footerState != 0) {
        gh::ReceiptBlank();
        PrinterModeCodes(0);
        if (layout != 0 && printer != 7 && printer != 17)
            for (int32_t i = 0; i < 6; ++i) gh::ReceiptBlank();
    }
    gh::ReceiptBlank();
}

}  // namespace nvx
