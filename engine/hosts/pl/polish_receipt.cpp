// The cardholder receipt of the Polish card host, in Polish. The card number
// is shown by its last four digits only and the expiry date is not printed.
#include "core/core.h"
#include "core/slot_values.h"
#include "hosts/pl/pl_settlement.h"
#include "txn/card_parse.h"
#include "txn/receipt_printer.h"

namespace nvx {
namespace pl {

namespace {

constexpr int32_t kMsgAmount = 32;
constexpr int32_t kSignatureDots = 29;

void Line(const std::string& text) {
    Text line = text;
    PrintReceiptLine(line);
}
void Centred(const std::string& text) {
    ProcStoreNum(-2, CentreRequest);
    Line(text);
}

}  // namespace

void PolishReceipt() {
    const int32_t header = ProcFetchNum(ReceiptLayout);
    const int32_t collect = ProcFetchNum(CollectReceipt);
    const std::string s4 = KeyedText(4, ProcFetchNum(MerchantIndex));
    Line("Sprzedawca:");
    if (header != 0 && collect == 0) {
        for (int32_t s = MerchantId; s <= MerchantId + 3; ++s) {
            ProcStoreNum(-1, CentreRequest);
            Line("   " + ProcFetch(s));
        }
    }
    Line("");
    Line("DATA TRANSAKCJI:    " + ProcFetch(TxnDate) + "," + ProcFetch(TxnTime));
    Centred("");
    Line("KASJER: " + TagValueOrDefault("CMc", ""));
    Line("NR DOWODU SPRZEDAZY: " + ProcFetch(SequenceNumber));
    Line("TID: " + LeftText(s4, 8) + "," + "UID: " + MidTextFrom(s4, 9));
    Line("");
    Line("KARTA: " + ProcFetch(CardName));
    std::string work;
    int32_t mode = -2;
    ParseSwipe(work, mode);
    const int32_t af = ProcFetchNum(AccountField);
    if (af != -1) {
        const std::string account = GetField(af);
        const int32_t n = TextLength(account);
        Line("   " + (n <= 4 ? account : RepeatChar(n - 4, '*') + RightText(account, 4)));
    }
    Line("NR AUTORYZACJI: " + MidText(ProcFetch(ResponseText), 19, 5));
    Line("");
    int32_t menuMode = 0;
    Line(MenuText(menuMode, ProcFetchNum(MenuRow), ProcFetchNum(MenuColumn)));
    int32_t label = kMsgAmount;
    Text amountLine;
    PrintAmountLine(GetFieldAmount(ProcFetchNum(AmountField)), label, amountLine);
    Line(SpaceText(40));
    if (ProcFetchNum(TxnType) == TxnKind::Sale) {
        Line("");
        Line("PROSZE OBCIAZYC MOJE KONTO");
    }
    for (int i = 0; i < 4; ++i) Line("");
    Centred(RepeatChar(kSignatureDots, '.'));
    Centred("Podpis posiadacza karty");
}

}  // namespace pl
}  // namespace nvx
