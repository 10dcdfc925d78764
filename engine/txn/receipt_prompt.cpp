#include "txn/receipt_prompt.h"

#include <string>

#include "core/amounts.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/request_fields.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/entry_helpers.h"
#include "txn/receipt_printing.h"

namespace nvx {

namespace {

constexpr int32_t kMsgPressAnyKey = 73;
constexpr int32_t kMsgPrintReceipt = 158;
constexpr int32_t kMsgDeclinedReceipt = 176;
constexpr int32_t kMsgAmountChanged = 734;
constexpr int32_t kMsgAmountLower = 733;
constexpr int32_t kMsgAmountHigher = 732;

// A stored record taken up again in mode "C" carries the amount it was
// stored with after its status letter (up to a "~" that a resent record
// adds); a changed amount is told to the clerk. The codes of the records
// that take a receipt are those whose second character is no small letter
// ("C4" as "CA"); the others only show message 73.
void TellChangedAmount(const std::string& code) {
    const int32_t amountField = ProcFetchNum(AmountField);
    const int32_t second = CharCodeAt(code, 2);
    if (ProcFetchNum(RunMode) != 'C' || amountField < 0 || second >= 'a') return;
    std::string stored = MidTextFrom(ProcFetch(TxnStatus), 2);
    const int32_t tilde = FindText(stored, "~");
    if (tilde > 0) stored = LeftText(stored, tilde - 1);
    const int32_t c =
        CompareAmounts(NormalizeAmount(GetField(amountField)), NormalizeAmount(stored));
    if (c == 0) return;
    ShowStatus(
        MessageText(kMsgAmountChanged) + MessageText(c < 0 ? kMsgAmountLower : kMsgAmountHigher),
        -1, 0, 0);
}

}  // namespace

int32_t ReceiptPrompt(int32_t multiRecord, bool& escape) {
    escape = false;
    const std::string code = ProcFetch(RequestText);
    const int32_t run = ProcFetchNum(RunMode);
    // The amount is checked before the modes that take no receipt question
    // are left out: "C" is one of them, and only its records carry the
    // amount they were stored with.
    if (multiRecord == 0) TellChangedAmount(code);
    if (multiRecord != 0 || RunModeIn(run, "OXYTC") || RunModeIn(run, "EFIMmntV") ||
        ProcFetchNum(PaymentType) != Payment::Credit)
        return 0;
    if (CharCodeAt(code, 2) >= 'a') {
        ShowStatusMessage(kMsgPressAnyKey, 0, 0, 0);
        return 0;
    }
    int32_t answer = 0;
    do {
        const std::string status = ProcFetch(TxnStatus);
        const bool refused = LeftText(status, 1) == "N";
        AskRetry(refused ? kMsgDeclinedReceipt : kMsgPrintReceipt, 0, answer);
        if (answer == -1 && !refused) {
            WriteLog("Receipts stopped: " + code);
            return -1;
        }
        const std::string letter = LeftText(status, 1);
        ProcStore(letter == "A" ? std::string("R") : letter, ReceiptKind);
        PrintReceipt();
    } while (answer == -1);
    escape = answer == -2 || answer == 2;
    return 0;
}

}  // namespace nvx
