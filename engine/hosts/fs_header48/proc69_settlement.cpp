// The settlement side of processor module "o" (also "!" and "*"): the
// settlement record with the host's batch number and the totals text, the
// close step's transaction code, the host's layout of the totals, and the
// batch letter merchant 5 may share with merchant 4.
#include <cstdlib>
#include <string>

#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/fs_header48/proc69.h"

namespace nvx {
namespace proc69 {
namespace {

const std::string kFs(1, '\x1c');
constexpr int32_t kCountKey = 20;
constexpr int32_t kAmountKey = 0;
constexpr int32_t kSharingMerchant = 5;
constexpr int32_t kSharedWith = 4;

// The amount in w characters with its own sign in the first place: "+" for
// zero and above, "-" below zero.
std::string SignedField(const std::string& amount, int32_t width) {
    const bool negative = AmountSign(amount) < 0;
    const std::string digits = negative ? AbsNumText(amount) : amount;
    std::string field = ZeroPadText(digits, width);
    if (!field.empty()) field[0] = negative ? '-' : '+';
    return field;
}

}  // namespace

std::string SettlementRecord() {
    bool found = false;
    const std::string h = KeptHostGroup(ProcFetch(LastResponseText), found);
    const std::string batch = found ? MidText(h, 4, 3) : ProcFetch(SettleBatchRef);
    const std::string record = "l001" + batch + ProcFetch(BatchTotalsText);
    ProcStore(record, SettleHeader);
    return record;
}

void CloseStep() {
    ProcStore("60", MessageBody);
    ProcStoreNum(0, SettleState);
}

void TotalsText(int32_t code) {
    const std::string keys = ProcFetch(TotalsKeyTable);
    const int32_t half = TextLength(keys) / 2;
    auto at = [&](int32_t offset, int32_t position) { return CharCodeAt(keys, offset + position); };
    auto total = [&](int32_t kind, int32_t key) {
        Text value;
        AmountTotals(kFetchTotal, kind, key, value);
        return value.empty() ? Text("0") : value;
    };
    Text countA = "0";
    Text countB = "0";
    Text amountA = "0";
    for (int32_t offset : {0, half}) {
        for (int32_t p : {1, 5, 9, 10, 11, 13}) countA = AddNumText(countA, total(kCountKey, at(offset, p)));
        countA = SubNumText(countA, total(kCountKey, at(offset, 2)));
        countB = AddNumText(countB, total(kCountKey, at(offset, 3)));
        countB = SubNumText(countB, total(kCountKey, at(offset, 8)));
        countB = AddNumText(countB, total(kCountKey, at(offset, 17)));
        for (int32_t p : {1, 5, 9, 10, 11}) amountA = AddNumText(amountA, total(kAmountKey, at(offset, p)));
    }
    const int32_t width = code == '*' ? 12 : 19;
    const std::string second = ProcFetch(TotalsSubAmount);
    const std::string text = FormatSignedNum(TextToNum(countA), 4) + SignedField(amountA, width) +
                             FormatSignedNum(std::abs(TextToNum(countB)), 4) + SignedField(second, width);
    ProcStore(second, TotalsSubAmount);
    ProcStore(text, BatchTotalsText);
}

std::string SharedLetter() {
    if (ProcFetchNum(MerchantIndex) == kSharingMerchant &&
        ProcFetchNum(InstallCode1) == ProcFetchNum(ProcessorCode) &&
        KeyedText(4, kSharingMerchant) == KeyedText(4, kSharedWith))
        return NumToText('C');
    return std::string();
}

}  // namespace proc69
}  // namespace nvx
