// The settlement road of processor module "t": the header message with the
// batch totals, one upload detail per stored transaction (chained behind FS
// and US after the first of a message), the closing message, the check of
// each settlement answer with its send-again count, and the module's own
// two transaction counts.
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/settlement.h"
#include "comms/comms.h"
#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/fieldsep_batch_check/proc74.h"
#include "hosts/shared/amount_widths.h"

namespace nvx {
namespace proc74 {
namespace {

const std::string kFs(1, '\x1c');

constexpr int32_t kMsgNoAnswer = 104;
// Empty answers sent again before the settlement takes message 104.
constexpr int32_t kEmptyAnswerRetries = 3;
constexpr int32_t kSlotCardFlag = 41;
constexpr int32_t kSlotAccount = 42;
constexpr int32_t kTotalsCountKey = 20;

struct CounterState {
    int32_t emptyAnswers = 0;
    void reset() { *this = CounterState(); }
};

CounterState& State() {
    static CounterState state;
    return state;
}

std::string Fetch(int32_t slot) { return ProcFetch(slot); }
int32_t Num(int32_t slot) { return ProcFetchNum(slot); }

// Field 90 of the header (orders 1 to 6) or of the close (orders 1 to 4).
constexpr hostrec::AmountField kSettleNet{"t", "settlement header and close field 90", "net total",
                                          10};
constexpr hostrec::AmountField kSettleReturns{"t", "settlement header and close field 90",
                                              "returns total", 10};
std::string Totals(bool header) {
    std::string t = FormatSignedNum(Num(BatchSaleCount), 4);
    t += hostrec::AmountText(kSettleNet, Fetch(TotalsNetAmount));
    t += FormatSignedNum(std::abs(Num(TotalsCount)), 4);
    t += hostrec::AmountText(kSettleReturns, AbsNumText(Fetch(TotalsSubAmount)));
    if (header) t += MidText(Fetch(MerchantIdText), 81, 5) + "000";
    return t;
}

std::string NowFields() {
    Text now;
    return kFs + "17" + DateDigits("~") + kFs + "18" + CompactTime(now);
}

// The tax as field A6 carries it, in hundredths; empty when there is none.
std::string TaxAmount() {
    const std::string tax = Fetch(SummaryTax);
    return tax.empty() ? std::string() : NormalizeDecimals(tax, 2);
}

std::string TaxField() {
    const std::string tax = TaxAmount();
    if (tax.empty()) return std::string();
    return kFs + "A6" + hostrec::AmountText(kDetailTax, tax);
}

// Whether the upload detail carries the tax, on a purchase-card merchant
// only: for a purchase card, a transaction whose stored answer asks for it
// in field 47, and the first merchant's returns and GA-group transactions.
bool CarriesTax(const TCall& c) {
    if (Num(PurchaseCardLevel) == 0) return false;
    if (Num(kSlotCardFlag) != 0) return true;
    const int32_t p47 = FindText(c.reply, kFs + "47");
    if (p47 > 0 && MidText(c.reply, p47 + 3, 1) == "1") return true;
    return c.merchant == 0 && (c.type == TxnKind::GAGroup || c.type == TxnKind::Return);
}

void Detail(const TCall& c, std::string& record) {
    const std::string expiry = Fetch(SettleExpiry);
    record += kFs + "08" + Fetch(kSlotAccount);
    record += kFs + "09" + RightText(expiry, 2) + LeftText(expiry, 2);
    record += kFs + "14" + Fetch(TxnAmount);
    record += kFs + "15" + RightText(Fetch(SequenceNumber), 4);
    const std::string own = MidText(Fetch(MerchantIdText), 40, 4);
    record += kFs + "16" + (LeftText(own, 1) == "9" ? own : EntryCode(c));
    Text time = Fetch(TxnTime);
    record += kFs + "17" + DateDigits(Fetch(TxnDate)) + kFs + "18" + CompactTime(time);
    WriteLog("nxproc74: IN SETTLE before ReturnCat");
    if (c.type != TxnKind::Return) {
        record += kFs + "41";
        const int32_t p = FindText(c.reply, kFs + "41");
        if (p > 0) {
            const int32_t end = FindTextFrom(p + 3, c.reply, kFs);
            if (end > 0) {
                std::string code = MidText(c.reply, p + 3, end - p - 3);
                if (c.type == TxnKind::GAGroup) code = TrimRightText(code);
                record += code;
            }
        }
    }
    if (Num(PurchaseCardLevel) != 0 && Num(kSlotCardFlag) != 0 && (c.merchant == 0 || c.merchant == 1)) {
        std::string tag = "CMW";
        const int32_t field = FindTagValue(tag);
        if (field >= 0 && !GetField(field).empty()) record += kFs + "A5" + GetField(field);
    }
    if (CarriesTax(c)) record += TaxField();
    if (c.cardParse == 0) record += B0Field(c);
}

void ResetSettleState() { State().reset(); }
NVX_REGISTER_RESET(ResetSettleState);

}  // namespace

std::vector<hostrec::RecordAmount> DetailAmounts() {
    return {{kDetailTax, [] {
                 TCall c;
                 c.reply = Fetch(ResponseText);
                 c.merchant = Num(MerchantIndex);
                 c.type = Num(TxnType);
                 return CarriesTax(c) ? TaxAmount() : std::string();
             }}};
}

bool SettlementRefused(TCall& c) {
    std::string why = hostrec::TooWide(kSettleNet, Fetch(TotalsNetAmount));
    if (why.empty()) why = hostrec::TooWide(kSettleReturns, AbsNumText(Fetch(TotalsSubAmount)));
    if (why.empty()) why = hostrec::FirstWideBatchAmount(DetailAmounts());
    if (why.empty()) return false;
    RefuseSettlementFigures(why);
    c.record.clear();
    c.answer.clear();
    return true;
}

void SettlementFields(TCall& c, std::string& record) {
    if (c.op == ModuleOp::SettlementRecord) {
        Detail(c, record);
        return;
    }
    record += NowFields() + kFs + "90" + Totals(c.op == ModuleOp::SettlementStart);
    if (c.op == ModuleOp::SettlementStart) {
        record += kFs + "95" + LeftText(Fetch(ProductText), 7) + LeftText(Fetch(BuildDate), 6);
    }
}

bool CloseWanted() {
    if (Num(SettleRecordNo) == -1) ProcStore(Fetch(NextBatchNumber), SettleRecordNo);
    if (Num(SettleTextEmpty) == 0 || Num(BatchEnd) == 0) return false;
    // The closing message is the settlement's last: the settle state 0
    // tells the settlement program that its answer ends the batch, and the
    // answer check counts the empty answers to it. Without it a close that
    // drew an empty answer (as every settlement message does in training)
    // was built and sent again without end.
    ProcStoreNum(0, SettleState);
    return true;
}

void SettlementAnswer(TCall& c) {
    CounterState& st = State();
    if (c.settle != 2 && (RightText(c.reply, 2) == "ZX" || CardServerAnswered())) {
        c.reply.clear();
        ProcStore(std::string(), ResponseText);
    }
    if (Num(SettleState) == 0 && c.reply.empty()) {
        if (st.emptyAnswers < kEmptyAnswerRetries) {
            ++st.emptyAnswers;
            c.answer = "1";
        } else {
            st.emptyAnswers = 0;
            ProcStore(MessageText(kMsgNoAnswer), ResponseText);
        }
        return;
    }
    // Only an answer starts the count again. The empty answers to the
    // header and uploads that a restart sends again (the card server answers
    // only the close) leave it, or a close that never draws an answer would
    // start the settlement over without end.
    if (!c.reply.empty()) st.emptyAnswers = 0;
}

void BatchCounts() {
    constexpr int32_t kOffsets[] = {1, 5, 9, 10, 11, 13, 2, 3, 8, 17};
    constexpr int32_t kFirstSumOffsets = 7;
    const std::string keys = Fetch(TotalsKeyTable);
    const int32_t half = TextLength(keys) / 2;
    Text first = "0";
    Text second = "0";
    for (int32_t g = 0; g < 2; ++g) {
        for (int32_t i = 0; i < 10; ++i) {
            const int32_t at = g * half + kOffsets[i];
            if (at > TextLength(keys)) continue;
            Text count;
            AmountTotals(kFetchTotal, kTotalsCountKey, CharCodeAt(keys, at), count);
            if (i < kFirstSumOffsets) first = AddNumText(first, count);
            else second = AddNumText(second, count);
        }
    }
    ProcStore(first, BatchSaleCount);
    ProcStore(second, TotalsCount);
}

}  // namespace proc74
}  // namespace nvx
