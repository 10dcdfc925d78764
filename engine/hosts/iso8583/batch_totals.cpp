// Batch totals in the form these hosts take them in the settlement message,
// and the host's online totals laid out for the clerk.
#include <cstdlib>
#include <iterator>

#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/char_mode.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/iso8583/iso_family.h"

namespace nvx::iso {

namespace {

// The second letters of the transaction codes, in the order of the totals
// key table's halves.
constexpr int32_t kSalesPositions[] = {1, 5, 9, 10, 11, 13, 2};
constexpr int32_t kCreditPositions[] = {3, 8, 17};
constexpr int32_t kCountKey = 20;

// The totals keys of one position: the C half's and the D half's.
struct KeyPair {
    Text c;
    Text d;
};

KeyPair KeysAt(const Text& table, int32_t position) {
    const int32_t half = TextLength(table) / 2;
    if (position > half) return {};
    return {MidText(table, position, 1), MidText(table, half + position, 1)};
}

// The total kept under (a, key); "0" when there is none.
Text TotalOf(int32_t a, const Text& key) {
    if (key.empty()) return "0";
    Text amount;
    AmountTotals(0, a, CharCodeAt(key, 1), amount);
    return amount.empty() ? Text("0") : amount;
}

Text BothHalves(const Text& table, int32_t a, int32_t position) {
    const KeyPair k = KeysAt(table, position);
    return AddNumText(TotalOf(a, k.c), TotalOf(a, k.d));
}

Text SumOver(const Text& table, int32_t a, const int32_t* positions, size_t count) {
    Text sum = "0";
    for (size_t i = 0; i < count; ++i) sum = AddNumText(sum, BothHalves(table, a, positions[i]));
    return sum;
}

}  // namespace

void BatchTotalsOp(IsoCall& call) {
    if (call.variant == Variant::Default && call.processor != '^' && call.processor != 1) return;
    const Text table = ProcFetch(TotalsKeyTable);
    const Text credit = AbsNumText(BothHalves(table, 0, 3));
    ProcStore(credit, TotalsSubAmount);
    const Text sales = SumOver(table, kCountKey, kSalesPositions, std::size(kSalesPositions));
    const Text credits = SumOver(table, kCountKey, kCreditPositions, std::size(kCreditPositions));
    ProcStore(sales, BatchSaleCount);
    ProcStore(credits, TotalsCount);
    Text net = "0";
    for (int32_t p = 1; p <= 11; ++p) net = AddNumText(net, BothHalves(table, 0, p));
    net = AbsNumText(net);
    Text count = ProcFetch(TotalsCountBase);
    Text amount = ProcFetch(TotalsAmountBase);
    for (int32_t p : {2, 8}) {
        amount = AddNumText(amount, BothHalves(table, 0, p));
        const Text n = BothHalves(table, kCountKey, p);
        count = p == 2 ? SubNumText(count, n) : AddNumText(count, n);
    }
    const Text text = FormatSignedNum(TextToNum(sales), 4) + FormatSignedAmount(net, 19) +
                      FormatSignedNum(std::abs(TextToNum(credits)), 4) + ZeroPadText(credit, 19) +
                      FormatSignedAmount(count, 4) + FormatSignedAmount(amount, 19);
    ProcStore(text, BatchTotalsText);
}

void OnlineTotalsDisplay(IsoCall& call) {
    const int32_t n = TextToNum(MidText(call.response, 71, 3));
    const Text totals = MidText(call.response, 74, n);
    int32_t row = ProcFetchNum(ScreenRow) + 6;
    // The library has no console: each line also reaches the caller as a
    // status text.
    auto line = [&row](const Text& text) {
        PrintAt(text, row, 20, 1);
        SendStatusText(text);
        ++row;
    };
    line("JJJ BT# CNT   DATE");
    line(MidText(totals, 1, 3) + " " + MidText(totals, 4, 3) + " " + MidText(totals, 10, 3) + " " +
         ExpandYear(MidText(totals, 13, 6)) + SpaceText(15));
    ++row;
    line("CTP SALES   AMOUNT  RETRNS   AMOUNT");
    ++row;
    for (int32_t start = 33; start <= TextLength(totals); start += 27) {
        const Text group = MidText(totals, start, 27);
        const Text code = LeftText(group, 3);
        if (code == "TTL") ++row;
        Text text = code;
        for (int32_t part = 0; part < 2; ++part) {
            const Text sub = MidText(group, 4 + 12 * part, 12);
            const Text amount = MidText(sub, 4, 9);
            text += "  " + LeftText(sub, 3) + "  " + LeftText(amount, 7) + "." + MidText(amount, 8, 2);
        }
        line(text);
    }
    ShowStatusMessage(73, -1, 0, row);
}

}  // namespace nvx::iso
