// The settlement records of host "P": the header (short, or long for the
// merchants of industry class 3), one detail record per stored transaction,
// the block's close and the outcome after the host's answer.
#include "batch/batch.h"
#include "batch/settlement.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/retail_card/proc38.h"
#include "hosts/shared/amount_widths.h"
#include "setup/setup.h"

namespace nvx {
namespace retailp {
namespace {

constexpr int32_t MsgSettleNameLines = 471;
constexpr int32_t MsgSettleNameColumns = 472;
constexpr int32_t kRestaurantBlockSize = 250;
constexpr int32_t kSlotCardAccount = 42;
// The long settlement header's net amount (its ninth part).
constexpr hostrec::AmountField kHeaderTotal{"P", "long settlement header", "net amount (part 9)",
                                            8};

std::string PaddedTo(const std::string& t, int32_t width) {
    if (TextLength(t) >= width) return t;
    return t + SpaceText(width - TextLength(t));
}

std::string ShortTime(const std::string& t) {
    std::string time = t;
    return LeftText(CompactTime(time), 4);
}

}  // namespace

std::string SettlementHeader(std::string& record) {
    const std::string msg = MessageText(Num(CharMode) < 0 ? MsgSettleNameLines : MsgSettleNameColumns);
    const std::string batch = RightText(Fetch(SettleBatchRef), 2);
    if (Num(IndustryClass) != Industry::Restaurant) {
        record = batch + Fetch(BatchTotalsText) + "NXS" + PaddedTo(msg, 16);
        return record;
    }
    // The long header has its fixed places for the batch's net amount: a
    // batch whose total does not fit is not sent at all, as the host would
    // settle a total that is not the batch's.
    const std::string wide = hostrec::TooWide(kHeaderTotal, Fetch(BatchTotalAmount));
    if (!wide.empty()) {
        RefuseSettlementFigures(wide);
        record.clear();
        return std::string();
    }
    int32_t request = 1;
    NextBatchTransaction(request);
    const std::string firstDate = DateDigits(Fetch(TxnDate));
    const std::string firstTime = ShortTime(Fetch(TxnTime));
    request = 0;
    NextBatchTransaction(request);
    const int32_t count = Num(TotalsCount);
    const std::string total = Fetch(BatchTotalAmount);
    record = batch + firstDate + firstTime + DateDigits("~") + ShortTime(std::string()) +
             FormatSignedNum((count + 1) / 2 + 2, 4) + "0256" + FormatSignedNum(count, 4) +
             hostrec::AmountText(kHeaderTotal, total) + (AmountSign(total) < 0 ? "-" : " ") + " " +
             "01001" + "NXS" + PaddedTo(msg, 17);
    ProcStoreNum(kRestaurantBlockSize, SettleBlockSize);
    return record;
}

void SettlementDetail(std::string& record) {
    const int32_t type = Num(TxnType);
    const std::string fs(1, kFs);
    std::string entry = "1";
    if (Num(CardParseResult) != 0) entry = Num(Track1Present) != 0 ? "6" : "2";
    record += Fetch(kSlotCardAccount) + fs + Fetch(RequestTotal) + fs +
              (type == TxnKind::Return ? "R" : "S") + (type == TxnKind::VoidOrForce ? "4" : "0") +
              entry + LeftText(Fetch(StoredApprovalText), 6) + " " + DateDigits(Fetch(TxnDate)) +
              ShortTime(Fetch(TxnTime)) + RightText(Fetch(SequenceNumber), 4) + fs +
              std::string(1, kRs);
    ProcStoreNum(Num(BlockSignal) + 1, BlockSignal);
}

void SettlementClose(std::string& record) {
    if (Num(IndustryClass) != Industry::Restaurant) {
        ProcStore("90", MessageBody);
        ProcStoreNum(0, SettleState);
        return;
    }
    ProcStore(std::string(), MessageHeader);
    int32_t settle = Num(SettleFlag);
    if (Num(SettleTextEmpty) != 0) {
        record.clear();
        settle = 2;
        ProcStoreNum(2, SettleFlag);
        return;
    }
    if (settle == 1 || settle == 2) record += std::string(1, kRs);
    if (Num(SettleRecordNo) == -1) ProcStoreNum(0, SettleRecordNo);
}

void SettlementOutcome() {
    if (Num(SettleFlag) == 2) {
        if (Num(AuthOK) == 0) return;
        std::string letter = MidText(Fetch(MerchantLetters), Num(MerchantIndex) + 1, 1);
        std::string reply = Fetch(ResponseText);
        SeqNumberFile(letter, reply, -1);
        return;
    }
    if (Fetch(ResponseText) == "A") ProcStore(std::string(), ResponseText);
}

}  // namespace retailp
}  // namespace nvx
