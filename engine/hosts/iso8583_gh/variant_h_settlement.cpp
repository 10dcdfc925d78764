// Variant H at settlement: the start (a still pending reversal becomes an
// offline record, then the offline file is sent before the batch), the
// per-group totals of the settlement request and the range of the sequence
// digits of the approved transactions.
#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts/iso8583_gh/variant_h.h"
#include "txn/batch_append.h"
#include "txn/batch_line.h"
#include "txn/saved_requests.h"

namespace nvx::hv {

namespace {

inline constexpr const char* kGroupOrder = "8524160";
constexpr int32_t kTakeBack = 201;
constexpr int32_t kLookFor = 0;

Text Total(int32_t kind, int32_t group) {
    Text amount;
    AmountTotals(0, kind, group, amount);
    return amount.empty() ? Text("0") : amount;
}

}  // namespace

void SettlementStart(HCall& c) {
    HState& st = State();
    int32_t entry = c.merchant;
    int32_t mode = st.reversalPending;
    ReversalCopyStore(mode, st.reversalCode, entry, 0);
    st.reversalPending = mode;
    if (st.reversalPending != kLookFor) {
        // The kept reversal goes to the host with the offline transactions:
        // as the refund or sale that undoes the unanswered request.
        Text code = ProcFetch(RequestText);
        if (code == "C1")
            code = "C2";
        else if (code == "C3")
            code = "CR";
        ProcStore(code, RequestText);
        const int32_t merchant = ProcFetchNum(MerchantIndex);
        Text message = ProcFetch(ResponseText);
        gh::Put(merchant, message, 37, "000001" + gh::Field(merchant, message, 11));
        ProcStore(message, ResponseText);
        int32_t extension = kRecordTwoLines;
        AppendBatchRecord(c.offlineName, extension);
        ++st.offlineCount;
        DiscardReversal();
        st.reversalPending = 0;
        // The settlement's own request comes back.
        Text tag = ProcFetch(FilePrefix) + "REV";
        int32_t back = kTakeBack;
        SaveRequestContext(tag, back);
    }
    c.record.clear();
    st.settlementRun = 1;
    ProcStoreNum(0, SettleRecordNo);
    ProcStoreNum(1, SettleBlockSize);
    OfflineEnd(c);
}

void TotalsText(HCall&) {
    Text text;
    for (char g : Text(kGroupOrder)) {
        const int32_t group = g - '0';
        int32_t count = 0;
        for (int32_t kind = 40; kind <= 43; ++kind) count += TextToNum(Total(kind, group));
        Text net = Total(30, group);
        net = SubNumText(net, Total(31, group));
        net = SubNumText(net, Total(32, group));
        net = AddNumText(net, Total(33, group));
        Text hex = HexText(((count % 256) + 256) % 256);
        if (TextLength(hex) < 2) hex = "0" + hex;
        text += hex;
        text += AmountSign(net) < 0 ? "D" + FormatSignedAmount(AbsNumText(net), 11)
                                    : FormatSignedAmount(net, 12);
    }
    ProcStore(text, BatchTotalsText);
}

void SettlementStatus(HCall& c) {
    HState& st = State();
    if (c.settleFlag == 0) return;
    c.record.clear();
    const Text processing = c.Field(c.reply, 3);
    const Text code = c.Field(c.reply, 39);
    const Text digits = RightText(processing, 4);
    const Text type = LeftText(c.body, 4);
    if (!digits.empty() && IsApproval(code) && (type == "0200" || LeftText(type, 3) == "040")) {
        if (st.traceHigh.empty() || digits > st.traceHigh) st.traceHigh = digits;
        if (st.traceLow.empty() || digits < st.traceLow) st.traceLow = digits;
    }
    // Every record of the batch is answered alike during settlement.
    c.result = "-2";
}

}  // namespace nvx::hv
