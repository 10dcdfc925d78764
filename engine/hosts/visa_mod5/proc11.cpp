// Module 5 (processor code "5"): outside a settlement every call goes to
// module v (checks to the plain-text operations); while a settlement runs it
// collects a header and one detail per stored transaction in slot 53 and
// closes the block with the trailer, blank-filled to 235 characters.
#include <cstdint>
#include <string>
#include <vector>

#include "batch/settlement.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/record_fields.h"
#include "hosts/visa/visa.h"

namespace nvx {

namespace {

constexpr int32_t kBlockSize = 235;

// Characters i..i+n-1 of a text, blank-padded to n when the text is short,
// so that every later field keeps its place.
Text Piece(const Text& text, int32_t i, int32_t n, const char* what) {
    const Text got = MidText(text, i, n);
    if (TextLength(got) < n)
        WriteLog(std::string("Settlement record: ") + what + " too short, padded to " + std::to_string(n));
    return hostrec::LeftIn(got, n);
}

Text LastPiece(const Text& text, int32_t n, const char* what) {
    if (TextLength(text) < n)
        WriteLog(std::string("Settlement record: ") + what + " too short, padded to " + std::to_string(n));
    return RightText(SpaceText(n) + text, n);
}

Text HeaderRecord() {
    return "1" + ProcFetch(InstallText7) + DateDigits("~") + LastPiece(ProcFetch(SettleBatchRef), 2, "batch number") +
           Piece(ProcFetch(InstallText8), 1, 13, "settlement setup text") + RepeatChar(17, '0');
}

// The settlement detail's amount: the request's.
constexpr hostrec::AmountField kDetailAmount{"5", "settlement detail record", "request amount", 7};
Text DetailAmount() { return GetFieldAmount(ProcFetchNum(AmountField)); }
std::vector<hostrec::RecordAmount> DetailAmounts() { return {{kDetailAmount, DetailAmount}}; }

Text DetailRecord() {
    return "2" + ZeroPadText(ProcFetch(CardRouting), 19) + ProcFetch(SettleExpiry) +
           Piece(ProcFetch(StoredApprovalText), 1, 6, "approval code") +
           DateDigits(ProcFetch(TxnDate)) + hostrec::AmountText(kDetailAmount, DetailAmount()) +
           LastPiece(ProcFetch(SequenceNumber), 4, "sequence number");
}

// The block closed by the trailer and filled with blanks to 235 characters;
// a block already that long goes as it is.
void CloseBlock(Text& record) {
    ProcStore("XX", MessageBody);
    if (TextLength(record) >= kBlockSize) return;
    ProcStore("9", MessageBody);
    record += ProcFetch(SettleHeader);
    // The trailer is made: the settlement program sends this block as the
    // last one instead of closing an empty block with the trailer again.
    ProcStoreNum(0, SettleState);
    if (TextLength(record) > kBlockSize)
        WriteLog("Settlement block of " + std::to_string(TextLength(record)) + " characters with its trailer");
    else
        record += SpaceText(kBlockSize - TextLength(record));
}

}  // namespace

void Proc11() {
    if (ProcFetchNum(PaymentType) == Payment::Check) {
        ApprovedTextOps();
        return;
    }
    const int32_t op = ProcFetchNum(OpCode);
    // The batch cursor reads each stored authorization reply with
    // operations 2 and 3 while the settlement runs: those are module v's
    // replies and module v reads them; only the host's answer to the
    // settlement (a status command) is this module's.
    const bool storedReply = (op == ModuleOp::ApprovalCheck || op == ModuleOp::AnswerText) &&
                             ProcFetchNum(StatusCommand) == 0;
    if (ProcFetchNum(SettleFlag) == 0 && op == ModuleOp::LocalDecision) {
        // Module v's request sends the amount whole, where this module's
        // detail holds it in its fixed places: a sale its settlement could
        // never carry is refused before anything is sent, not approved into
        // a batch that no settlement could then close.
        const Text refusal = hostrec::UnsettleableRequestRefusal(DetailAmounts());
        if (!refusal.empty()) {
            ProcStore(refusal, ResultText);
            return;
        }
    }
    if (ProcFetchNum(SettleFlag) == 0 || storedReply) {
        Proc76();
        return;
    }
    Text record = ProcFetch(HostRecord);
    Text result;
    const Text reply = ProcFetch(ResponseText);
    switch (op) {
        case ModuleOp::ApprovalCheck:
            result = LeftText(reply, 1) == "G" ? NumToText(-1) : NumToText(0);
            break;
        case ModuleOp::AnswerText:
            result = MidTextFrom(reply, 2);
            break;
        case ModuleOp::SettlementStart: {
            // A detail has its fixed places for its amount: a batch with a
            // wider one is refused before the header goes, with the batch
            // kept whole, rather than settle a sale as another amount.
            const Text wide = hostrec::FirstWideBatchAmount(DetailAmounts());
            if (!wide.empty()) {
                RefuseSettlementFigures(wide);
                break;
            }
            record = HeaderRecord();
            result = record;
            // The trailer: "9", the header's characters 2-30, the count and
            // the net total.
            ProcStore("9" + Piece(record, 2, 29, "header") + ProcFetch(TotalsCount) +
                          FormatSignedAmount(ProcFetch(BatchTotalAmount), 13),
                      SettleHeader);
            ProcStoreNum(kBlockSize, SettleBlockSize);
            break;
        }
        case ModuleOp::SettlementRecord:
            record += DetailRecord();
            break;
        case ModuleOp::SettlementBlockEnd:
            CloseBlock(record);
            break;
        default:
            break;
    }
    ProcStore(result, ResultText);
    ProcStore(record, HostRecord);
}

NVX_REGISTER_PROCESSOR('5', Proc11);

}  // namespace nvx
