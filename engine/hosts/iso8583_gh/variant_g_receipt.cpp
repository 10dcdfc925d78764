// The card receipt of variant G/Z. Its values come from the host's reply
// where there is one, else from the setup and the slots. The card number is
// printed masked to its last four digits and the expiry date not at all.
#include "core/amounts.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts/iso8583_gh/variant_g.h"
#include "txn/card_parse.h"
#include "txn/receipt_builder.h"
#include "txn/receipt_printer.h"

namespace nvx {

namespace {

constexpr int32_t kMsgMerchant = 818;
constexpr int32_t kMsgTrace = 737;
constexpr int32_t kMsgTerminal = 86;
constexpr int32_t kMsgExpiry = 13;
constexpr int32_t kMsgReference = 865;
constexpr int32_t kMsgApproved = 35;
constexpr int32_t kMsgNoAnswer = 104;
constexpr int32_t kMsgNotFound = 168;
constexpr int32_t kMsgTrailerFile = 528;
inline constexpr const char* kHiddenExpiry = "**/**";

// Prints the line and then a blank line.
void Item(Text line) {
    // The blank line relies on the first call emptying the text it is given, which is why line is
    // a copy and not a const reference.
    PrintReceiptLine(line);
    PrintReceiptLine(line);
}

}  // namespace

// Prints from top to bottom as it goes, so the order of the calls is the layout. Whether the reply
// is an ISO message decides the source of most values, and the approval flag decides how the
// receipt ends. Nothing is printed when the answer is the kMsgNotFound text.
void IsoReceiptG(int32_t mismatch, int32_t networkState, int32_t repeatClass) {
    if (ProcFetch(AnswerText) == MessageText(kMsgNotFound)) return;
    const int32_t width = ProcFetchNum(LineWidth);
    const int32_t header = ProcFetchNum(ReceiptLayout);
    const int32_t paymentType = ProcFetchNum(PaymentType);
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const Text copyMark = LeftText(ProcFetch(ReceiptKind), 1);
    const int32_t processor = ProcFetchNum(ProcessorCode);
    const Text reply = ProcFetch(ResponseText);
    const bool message = gh::IsMessage(reply);
    const Text code = ProcFetch(RequestText);
    int32_t type = ProcFetchNum(TxnType);
    if (code == "CX" && type == TxnKind::AmountChange) type = TxnKind::VoidOrForce;
    const int32_t printer = ProcFetchNum(PrinterType);
    const int32_t industry = ProcFetchNum(IndustryClass);
    const Text answer = ProcFetch(AnswerText);
    const bool approved = ProcFetchNum(AuthorizeOKStore) != 0;
    const Text setup4 = KeyedText(4, merchant);
    auto field = [&](int32_t n) { return gh::Field(merchant, reply, n); };

    PrinterModeCodes(0);
    Item(ProcFetch(ReceiptHeaderText));
    Item(MessageText(kMsgMerchant) + ": " + (message ? field(42) : MidTextFrom(setup4, 9)));
    Text trace = field(11);
    if (!message) {
        // The number before the file's next one; a file that cannot be
        // read names none.
        const Text next = gh::TraceFile(merchant, 0);
        // A next number of 43 prints as 000042, in the six digits that field 11 has.
        trace = next.empty() ? Text() : FormatSignedAmount(SubNumText(next, "1"), 6);
    }
    Item(MessageText(kMsgTrace) + ": " + trace);
    // Walks four slots by number, so MerchantId and the three after it must stay next to each
    // other in the slot list.
    if (header != 0)
        for (int32_t s = MerchantId; s <= MerchantId + 3; ++s) gh::ReceiptLine(ProcFetch(s));
    Item(KeyedText(5, merchant));

    Text condition = LeftText(field(0), 4);
    // With no type in the reply, the type of the message last built is used. PosConditionCode then
    // turns the type into the code printed below.
    if (condition.empty()) condition = LeftText(ProcFetch(MessageBody), 4);
    PosConditionCode(condition, mismatch, networkState, repeatClass, 0, code == "Ce" ? -1 : 0, 0);
    const Text terminal = message ? field(41) : LeftText(setup4, 8);
    const Text processing = message ? LeftText(field(3), 2) : Text("00");
    Item(MessageText(kMsgTerminal) + ": " + terminal + " " + processing + " " + PosEntryMode() +
         " " + condition);
    Item(ProcFetch(CardName));

    gh::ReceiptBlank();
    // A card without an expiry field still gets an empty item, so the lines below keep their
    // place.
    if (ProcFetchNum(ExpiryField) != -1)
        Item(MessageText(kMsgExpiry) + ":" + kHiddenExpiry);
    else
        Item(Text());

    // For a debit payment with no account field set, the field after the last counted one is
    // taken: with a count of 5 that is field 6. Otherwise -1 leaves the line empty.
    int32_t accountField = ProcFetchNum(AccountField);
    if (paymentType == Payment::Debit && accountField == -1)
        accountField = ProcFetchNum(FieldCount) + 1;
    Item(accountField == -1 ? Text() : MaskedAccount(GetField(accountField)));

    if (type == TxnKind::VoidOrForce) {
        // Field 37 is the retrieval reference number, of which the last six characters are
        // printed: 512300004711 gives 004711. Without one, the cardholder name is left out as
        // well.
        const Text reference = field(37);
        if (!reference.empty()) {
            gh::ReceiptLine(ProcFetch(CardholderName));
            gh::ReceiptLine(MessageText(kMsgReference) + " " + RightText(reference, 6));
        }
    } else {
        Text swipe;
        int32_t mode = kSwipeFromExpiryField;
        // Called for what it leaves in the slots, so it must come before the name is fetched. The
        // swipe text itself is not needed here.
        ParseSwipe(swipe, mode);
        Item(ProcFetch(CardholderName));
    }
    Item(gh::TransactionName());

    gh::ReceiptAmounts(paymentType, industry);
    gh::ReceiptBlank();

    if (!approved) {
        // A reply that is no message is itself the text to show. If only blanks remain, the
        // no-answer text is printed, so a refusal always has a reason on paper.
        Text text = TrimRightText(message ? answer : reply);
        gh::ReceiptLine(text.empty() ? MessageText(kMsgNoAnswer) : text);
    } else {
        const int32_t exchange = ProcFetchNum(FileExchangeFlag);
        const int32_t interfaceMode = ProcFetchNum(RequestInterfaceMode);
        Text text;
        // The answer text is used unless both switches are set or the layout is 2. The last branch
        // is therefore layout 2 with at least one switch at 0.
        if ((exchange == 0 || interfaceMode == 0) && header != 2) {
            text = answer;
        } else if (exchange != 0 && interfaceMode != 0) {
            text = reply;
            if (LeftText(text, 1) == "Y" || LeftText(text, 1) == "N") text = MidTextFrom(text, 2);
        } else {
            text = reply;
        }
        if (message) {
            // AnswerText puts the approval code, or six spaces when there is none, at the front,
            // so six characters never cut into words.
            gh::ReceiptLine(MessageText(kMsgApproved) + " " + LeftText(text, 6));
            const Text more = field(59);
            // Prints field 59 in pieces of one line: 90 characters at width 40 give 40, 40 and 10.
            // A width of 0 would never move on, hence the test.
            for (int32_t at = 1; at <= TextLength(more) && width > 0; at += width)
                gh::ReceiptLine(MidText(more, at, width));
        }
        gh::ReceiptBlank();
    }

    Item(LeftText(ProcFetch(TxnDate), 5) + "  " +
         (message ? field(17) : ProcFetch(SettleBatchRef)) + "  " +
         LeftText(ProcFetch(TxnTime), 5));

    if (approved) {
        // An approval can carry a code other than 00, such as 10 for a partial one, and the host's
        // text in field 44 is then printed too.
        if (field(39) != "00" && !field(44).empty()) gh::ReceiptLine(field(44));
        // The name ends in a digit for returns and voids, a digit for processor codes from 97 up,
        // and the code as a character: a sale with 65 gives RECEIPT.00A, a return with 99 gives
        // RECEIPT.11c. The second digit keeps A and a apart where file names ignore case.
        const Text footer = Text("RECEIPT.") +
                            (type == TxnKind::Return || type == TxnKind::VoidOrForce ? "1" : "0") +
                            (processor >= 97 ? "1" : "0") + static_cast<char>(processor & 0xFF);
        int32_t error = 0;
        PrintFile(footer, error);
        gh::ReceiptBlank();
    }

    gh::ReceiptCopyMark(copyMark);

    // A refused receipt ends here with its paper feed, without the trailer file.
    if (!approved) {
        for (int32_t i = 0; i < 6; ++i) gh::ReceiptBlank();
        return;
    }
    gz::GState& st = gz::State();
    // An error is kept in the shared state, so later receipts do not try the file again until the
    // engine is reset.
    if (st.trailerStatus == 0) {
        int32_t error = 0;
        PrintFile(ProcFetch(FilePrefix) + MessageText(kMsgTrailerFile), error);
        st.trailerStatus = error;
    }
    gh::ReceiptBlank();
    PrinterModeCodes(0);
    if (header != 0 && printer != 7 && printer != 17)
        for (int32_t i = 0; i < 6; ++i) gh::ReceiptBlank();
}

}  // namespace nvx
