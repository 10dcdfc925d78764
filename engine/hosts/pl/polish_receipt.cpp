// The cardholder receipt of the Polish card host, in Polish. The card number
// is shown by its last four digits only and the expiry date is not printed.
#include "core/amounts.h"
#include "core/codes_menu_tables.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/pl/pl_settlement.h"
#include "hosts/shared/receipt_lines.h"
#include "txn/card_parse.h"
#include "txn/receipt_printer.h"

namespace nvx {
namespace pl {

namespace {

// Prints the cardholder slip from top to bottom in fixed order: merchant, date, cashier, sequence
// number, terminal identifiers, card, approval number, menu text, amount and signature line. The
// values come from the engine's slots, the tags and the keyed setup text. Proc56Credit runs it for
// the module's receipt operation.
constexpr int32_t kMsgAmount = 32;
constexpr int32_t kSignatureDots = 29;

using hostrec::CentredLine;
using hostrec::ReceiptLine;

}  // namespace

void PolishReceipt() {
    const int32_t header = ProcFetchNum(ReceiptLayout);
    const int32_t collect = ProcFetchNum(CollectReceipt);
    const std::string s4 = KeyedText(4, ProcFetchNum(MerchantIndex));
    ReceiptLine("Sprzedawca:");
    // The four merchant lines need a non-zero layout and a zero CollectReceipt. CentreRequest is
    // set again inside the loop, ahead of each line.
    if (header != 0 && collect == 0) {
        for (int32_t s = MerchantId; s <= MerchantId + 3; ++s) {
            ProcStoreNum(-1, CentreRequest);
            ReceiptLine("   " + ProcFetch(s));
        }
    }
    ReceiptLine("");
    ReceiptLine("DATA TRANSAKCJI:    " + ProcFetch(TxnDate) + "," + ProcFetch(TxnTime));
    CentredLine("");
    ReceiptLine("KASJER: " + TagValueOrDefault("CMc", ""));
    ReceiptLine("NR DOWODU SPRZEDAZY: " + ProcFetch(SequenceNumber));
    // One setup text holds both numbers: the first eight characters are the TID and everything
    // from the ninth on is the UID.
    ReceiptLine("TID: " + LeftText(s4, 8) + "," + "UID: " + MidTextFrom(s4, 9));
    ReceiptLine("");
    ReceiptLine("KARTA: " + ProcFetch(CardName));
    std::string work;
    int32_t mode = -2;
    ParseSwipe(work, mode);
    const int32_t af = ProcFetchNum(AccountField);
    // An account field of -1 means there is none, and the card number line is left out.
    if (af != -1) {
        ReceiptLine("   " + hostrec::LastFourShown(GetField(af), '*'));
    }
    // The reply has its status at 16-17 and one more character at 18, so the five characters of
    // the approval number start at 19.
    ReceiptLine("NR AUTORYZACJI: " + MidText(ProcFetch(ResponseText), 19, 5));
    ReceiptLine("");
    int32_t menuMode = 0;
    ReceiptLine(MenuText(menuMode, ProcFetchNum(MenuRow), ProcFetchNum(MenuColumn)));
    int32_t label = kMsgAmount;
    Text amountLine;
    PrintAmountLine(GetFieldAmount(ProcFetchNum(AmountField)), label, amountLine);
    ReceiptLine(SpaceText(40));
    if (ProcFetchNum(TxnType) == TxnKind::Sale) {
        ReceiptLine("");
        ReceiptLine("PROSZE OBCIAZYC MOJE KONTO");
    }
    for (int i = 0; i < 4; ++i) ReceiptLine("");
    CentredLine(RepeatChar(kSignatureDots, '.'));
    CentredLine("Podpis posiadacza karty");
}

}  // namespace pl
}  // namespace nvx
