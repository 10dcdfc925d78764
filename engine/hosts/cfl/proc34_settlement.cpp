// The settlement of processor "L" and of "f", "h" and "n": the header record
// (`SettlementStart`), one detail record for each stored transaction
// (`SettlementRecord`) and the trailer step (`SettlementBlockEnd`). The header leaves the flag B,
// the industry character and the base record length for the details.
#include <algorithm>
#include <string>
#include <vector>

#include "batch/settlement.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/cfl/proc34.h"
#include "hosts/shared/amount_widths.h"

namespace nvx {
namespace proc34 {
namespace {

const std::string kFs(1, '\x1c');

struct LSettleVars {
    bool b = false;
    std::string industry = "4";
    int32_t length = 76;
    void reset() { *this = LSettleVars(); }
};
LSettleVars& Settle() {
    static LSettleVars s;
    return s;
}
void ResetSettle() { Settle().reset(); }
NVX_REGISTER_RESET(ResetSettle);

bool SettlesHere(int32_t code) { return code == 'L' || code == 'f' || code == 'h' || code == 'n'; }

int32_t Num(int32_t slot) { return ProcFetchNum(slot); }
std::string Fetch(int32_t slot) { return ProcFetch(slot); }

std::string RightIn(const std::string& text, int32_t n) {
    if (TextLength(text) >= n) return RightText(text, n);
    return SpaceText(n - TextLength(text)) + text;
}

std::string Display(const std::string& amount) { return FormatAmountText2(AbsNumText(amount)); }

// The request fields behind the last amount, approval and address fields,
// each as its row of the field table formats it.
std::string RemainingFields(int32_t from, int32_t count) {
    std::string out;
    for (int32_t j = from; j < count && j < kRequestFieldCount; ++j) {
        const std::string v = GetField(j);
        const int32_t width = NumGrid(0, j, 1);
        const int32_t kind = NumGrid(0, j, 4);
        if (kind == 0)
            out += ZeroPadText(v, width);
        else if (kind == 2)
            out += DateDigits(v);
        else
            out += RightIn(v, width);
    }
    return out;
}

// The detail's two amounts of the stored transaction at hand, as the
// settlement leaves them: the amount field (with a second amount, the
// settlement has rewritten it as the sum) and the second amount in display
// form, each in its field.
constexpr hostrec::AmountField kDetailAmount{"Lfhn", "settlement detail", "amount field", 8};
constexpr hostrec::AmountField kDetailSecond{"Lfhn", "settlement detail", "second amount", 8};
std::string DetailAmount() { return GetField(Num(AmountField)); }
std::string DetailSecondAmount() {
    return Num(Amount2Field) != -1 ? FormatAmountText2(Fetch(TxnAmount2)) : std::string();
}

std::vector<hostrec::RecordAmount> DetailAmounts() {
    return {{kDetailAmount, DetailAmount}, {kDetailSecond, DetailSecondAmount}};
}

}  // namespace

std::string UnsettleableSaleRefusal() {
    return hostrec::UnsettleableRequestRefusal(DetailAmounts());
}

std::string HeaderRecord(int32_t code) {
    if (!SettlesHere(code)) return std::string();
    // A detail whose amount does not fit its places would settle a sum that
    // is not the sale's: the batch is looked over before the header goes,
    // and one too wide refuses the settlement with the batch kept whole.
    const std::string wide = hostrec::FirstWideBatchAmount(DetailAmounts());
    if (!wide.empty()) {
        RefuseSettlementFigures(wide);
        return std::string();
    }
    LSettleVars& st = Settle();
    std::string h = Fetch(MessageHeader);
    const std::string first = LeftText(h, 1);
    st.b = code != 'L' || first == "B" || first == "C" || h.empty();
    std::string g;
    if (st.b && TextLength(h) > 26) {
        h = LeftText(h, 27);
        g = "G";
    } else {
        h = LeftText(h, 23);
        g = "F";
    }
    h += kFs;
    if (code != 'L') SetMidText(h, 1, 1, g);
    ProcStore(h, MessageHeader);
    ProcStoreNum(150, SettleBlockSize);
    switch (Num(IndustryClass)) {
        case Industry::Restaurant:
            st.industry = "2", st.length = 92;
            break;
        case Industry::Cruise:
        case Industry::Hotel:
            st.industry = "3", st.length = 89;
            break;
        case Industry::AutoRental:
            st.industry = "5", st.length = 168;
            ProcStoreNum(168, SettleBlockSize);
            break;
        default:
            st.industry = "4", st.length = 76;
            break;
    }
    std::string s = MidText(Fetch(MerchantRecordText), 5, 12);
    if (s.empty() || FindText(s, " ") > 0) s = "120101010191";
    const std::string record = "2" + kFs + "00" + st.industry + Fetch(SettleBatchRef) + s + kFs +
                               RightText(Fetch(TotalsCount), 3) + kFs + Display(Fetch(TotalsNetAmount)) + kFs +
                               Display(Fetch(TotalsSubAmount)) + kFs + h + kFs + LeftText(Fetch(MerchantIdText), 10) +
                               kFs + "501" + kFs;
    ProcStore(record, SettleHeader);
    return record;
}

void DetailRecord(int32_t code, std::string& record) {
    if (!SettlesHere(code)) return;
    const LSettleVars& st = Settle();
    const int32_t merchant = Num(MerchantIndex);
    const int32_t type = Num(TxnType);
    const std::string reply = Fetch(ResponseText);
    const std::string e = Num(CardParseResult) == 0 ? "2" : "1";
    std::string c1 = "0", c2 = type == TxnKind::Return ? "5" : "6";
    if (type == TxnKind::Sale || type == TxnKind::Completion) {
        c1 = Num(ProcessorCode) == 'A' ? "5" : (st.b ? "4" : "3");
        c2 = "1";
    }
    const std::string r = FormatSignedNum(Num(SettleRecordNo), 3);
    int32_t n = st.length;
    if (code == 'h' && merchant == 3) n += 18;
    int32_t p = 0;
    if (st.b || code == 'f') {
        p = FindText(reply, kFs);
        if (p > 0 && (TextLength(reply) < p + 16 || MidText(reply, p + 1, 1) == "N")) p = 0;
        if (p > 0) n += 15;
    }
    const std::string amount = hostrec::AmountText(kDetailAmount, DetailAmount());
    const std::string card = merchant == 3 ? std::string("AE") : Fetch(CardTypeCode);
    std::string time = Fetch(TxnTime);
    std::string d = "F" + MidText(Fetch(SettleHeader), 3, 3) + r + FormatSignedNum(n, 3) +
                    RightIn(Fetch(CardRouting), 24) + c2 + amount + LeftText(Fetch(TxnStatus), 1) + card +
                    LeftText(Fetch(StoredApprovalText), 6) + c1 + e + CompactTime(time) +
                    DateDigits(Fetch(TxnDate)) + "011";
    std::string tag = "CMp";
    const int32_t tagField = FindTagValue(tag);
    const int32_t next =
        std::max({Num(AmountField), Num(ApprovalCodeField), Num(AvsStreetField), tagField}) + 1;
    // The fields of the stored transaction itself, as the batch cursor
    // leaves its count: the last authorization may have had another form.
    const int32_t count = Num(FieldCount);
    if (Num(Amount2Field) != -1) {
        std::string first = GetFieldClean(0);
        d += Fetch(SettleBatchRef) + r + "0" + "1" +
             hostrec::AmountText(kDetailSecond, DetailSecondAmount()) +
             ZeroPadText(TrimRightText(TrimLeftText(first)), 8);
    } else if (next < count && Num(SettleSxFlag) == 0) {
        d += RemainingFields(next, count);
    } else {
        const std::string x = code == 'h' && merchant == 3 ? std::string(19, '0') : (code == 'f' ? "0" : "1");
        d += Fetch(SequenceNumber) + TagValueOrDefault("CMp", "0") + x;
    }
    if (p > 0) d += MidText(reply, p + 2, 15);
    if (TextLength(d) < TextLength(reply)) d += SpaceText(TextLength(reply) - TextLength(d));
    record += d;
}

void TrailerStep(int32_t code, std::string& record) {
    if (SettlesHere(code)) {
        if (Num(SettleTextEmpty) != 0) {
            ProcStore("19", MessageBody);
            record = Fetch(SettleHeader);
            ProcStoreNum(2, SettleFlag);
        } else if (Fetch(SettleHeader) == record) {
            ProcStore("10", MessageBody);
            ProcStoreNum(Num(BatchEnd) == 0 ? -1 : 0, SettleState);
        }
    }
    record += Fetch(MessageBody);
}

}  // namespace proc34
}  // namespace nvx
