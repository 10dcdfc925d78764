// Settlement road of processor module "T": the header record with the
// batch's counts and totals, one detail record per stored transaction, the
// close, the retry of a settlement whose answer was lost, and the module's
// own transaction counts of the batch.
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/settlement.h"
#include "comms/comms.h"
#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/comms_trace.h"
#include "core/dates.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/fieldsep_batch_check/proc42.h"
#include "hosts/shared/amount_widths.h"

namespace nvx {
namespace proc42 {
namespace {

const std::string kFs(1, '\x1c');

constexpr int32_t kMsgNoAnswer = 104;
constexpr int32_t kMsgHeaderPairs = 349;
constexpr int32_t kMsgFuelWord = 413;
constexpr int32_t kStatusDeviceType = 4;
constexpr int32_t kRetryLimit = 3;
// Key of AmountTotals under which BatchTotals keeps counts per transaction code.
constexpr int32_t kCountTotalsKey = 20;

// What the module keeps from one call to the next while the library lives.
struct TSettleState {
    bool lateHeader = false;  // the header's 12th character sorts from "M" on
    int32_t retries = 0;      // settlements started over in a row
    void reset() { *this = TSettleState{}; }
};
TSettleState gSettle;
void ResetSettle() { gSettle.reset(); }
NVX_REGISTER_RESET(ResetSettle);

std::string Fetch(int slot) { return ProcFetch(slot); }
int32_t Num(int slot) { return ProcFetchNum(slot); }
bool DeviceFour() { return Num(SerDevType) == kStatusDeviceType; }
bool LodgingClass(int32_t c) {
    return c == Industry::Restaurant || c == Industry::Cruise || c == Industry::Hotel;
}
std::string Zeros(int32_t n) { return std::string(static_cast<size_t>(n), '0'); }

std::string PadOrCut(const std::string& t, int32_t n) {
    std::string out = LeftText(t, n);
    out.resize(static_cast<size_t>(n), ' ');
    return out;
}

std::string RightAlignBlank(const std::string& t, int32_t n) {
    std::string s = LeftText(t, n);
    return std::string(static_cast<size_t>(n) - s.size(), ' ') + s;
}

std::string WithoutBlanks(const std::string& t) {
    std::string out;
    for (char ch : t)
        if (ch != ' ') out += ch;
    return out;
}

// The card text of a device-type-4 detail: the tracks as read, or the keyed
// account with its expiry.
struct CardPart {
    char kind;         // "1" track 1, "2" track 2, "8" keyed
    std::string text;  // after its "00" or "99"
};

CardPart CardOfRecord() {
    if (Num(CardParseResult) != 0 && Num(Track1Present) != 0) {
        // The name part of track 1 may hold blanks that the host does not take.
        const std::string track = Fetch(Track1Text);
        const int32_t caret = FindText(track, "^");
        if (caret == 0) return {'1', WithoutBlanks(track)};
        return {'1', WithoutBlanks(LeftText(track, caret)) + MidTextFrom(track, caret + 1)};
    }
    if (Num(CardParseResult) != 0) return {'2', Fetch(Track2Text)};
    return {'8', Fetch(CardRouting) + " " + Fetch(SettleExpiry)};
}

// Where the piece of the stored reply that late-header hosts take back
// begins, its length and what follows it; a start of 1 or below: none.
struct ReplyCut {
    int32_t start = 0;
    int32_t length = 31;
    std::string suffix;
};

ReplyCut CutOfReply(const std::string& reply) {
    ReplyCut cut;
    if (IsFixedReply(reply)) {
        if (Num(MerchantIndex) == 0) {
            cut.start = 61;
        } else {
            cut.start = 66;
            cut.length = 29;
            cut.suffix = "00";
        }
    } else {
        cut.start = FindText(reply, kFs) + 1;
    }
    if (cut.start <= 1) return cut;
    const int32_t len = TextLength(reply);
    if (len > cut.start + 29 && MidText(reply, 66, 1) == "N") {
        cut.start = 90;
        cut.length = 2;
        cut.suffix.clear();
    } else if (len < cut.start + 10) {
        cut.length = 2;
        cut.suffix.clear();
    }
    return cut;
}

// Whether the detail of a stored transaction other than a lodging one ends
// with a piece of its stored reply: a late-header host's first merchants,
// for sales.
bool CarriesReplyPiece() {
    const int32_t type = Num(TxnType);
    return gSettle.lateHeader && Num(MerchantIndex) <= 1 && type != TxnKind::GAGroup &&
           type != TxnKind::Return && type != TxnKind::VoidOrForce &&
           CutOfReply(Fetch(ResponseText)).start > 1;
}

// The amount behind the reply piece: the amount to settle when the form
// has a second amount, else the amount the sale was approved for.
std::string ReplyPieceAmount() {
    return Num(Amount2Field) != -1 ? Fetch(RequestTotal) : Fetch(StoredPreviousTotal);
}

// The piece of the stored reply that late-header hosts take back with each
// detail, followed by the amount; empty when the reply has none.
std::string ReplyPiece() {
    const std::string reply = Fetch(ResponseText);
    const ReplyCut cut = CutOfReply(reply);
    if (cut.start <= 1) return std::string();
    return PadOrCut(MidText(reply, cut.start, cut.length), cut.length) + cut.suffix +
           hostrec::AmountText(kReplyAmount, ReplyPieceAmount());
}

// Whether the detail carries the industry detail: the lodging classes of
// the third merchant, on every device but type 4.
bool CarriesIndustryDetail() {
    return !DeviceFour() && LodgingClass(Num(IndustryClass)) && Num(MerchantIndex) == 3;
}

std::string LodgingDetail(int32_t industry) {
    if (industry == Industry::Restaurant)
        return "2R" + hostrec::AmountText(kDetailTotal, Fetch(TxnAmount)) + Zeros(8) +
               hostrec::AmountText(kDetailSecond, Fetch(TxnAmount2)) + Zeros(8);
    return "1" + PadOrCut(Fetch(SummaryE02), 10) + "1" + Fetch(SummaryAmount1) +
           Fetch(SummaryAmount2) + Fetch(SummaryTotal) + FormatSignedAmount(Fetch(SummaryCmr), 5) +
           hostrec::AmountText(kDetailTax, Fetch(SummaryTax)) +
           (Fetch(RequestText) == "CN" ? "2" : "1");
}

}  // namespace

std::vector<hostrec::RecordAmount> DetailAmounts() {
    auto restaurant = [] {
        return CarriesIndustryDetail() && Num(IndustryClass) == Industry::Restaurant;
    };
    return {
        {kDetailAmount, [] { return Fetch(RequestTotal); }},
        {kReplyAmount,
         [] {
             return !DeviceFour() && !LodgingClass(Num(IndustryClass)) && CarriesReplyPiece()
                        ? ReplyPieceAmount()
                        : std::string();
         }},
        {kDetailTotal, [restaurant] { return restaurant() ? Fetch(TxnAmount) : std::string(); }},
        {kDetailSecond, [restaurant] { return restaurant() ? Fetch(TxnAmount2) : std::string(); }},
        {kDetailTax,
         [restaurant] {
             return CarriesIndustryDetail() && !restaurant() ? Fetch(SummaryTax) : std::string();
         }},
    };
}

namespace {

// The settlement header's net total and returns' total.
constexpr hostrec::AmountField kSettleNet{"T", "settlement header", "net total", 8};
constexpr hostrec::AmountField kSettleReturns{"T", "settlement header", "returns total", 8};

// Why the batch cannot be settled with the host: its net total or returns'
// total wider than its place in the header, or an amount of a stored
// transaction wider than its place in the detail; empty when everything
// fits. A record found too wide halfway would leave the host with part of
// the batch, and a cut figure would settle another sum.
std::string WideFigure() {
    std::string why = hostrec::TooWide(kSettleNet, Fetch(TotalsNetAmount));
    if (why.empty()) why = hostrec::TooWide(kSettleReturns, AbsNumText(Fetch(TotalsSubAmount)));
    if (why.empty()) why = hostrec::FirstWideBatchAmount(DetailAmounts());
    return why;
}

}  // namespace

void SettleHeaderRecord(TCall& c) {
    const std::string header = Fetch(MessageHeader);
    gSettle.lateHeader = CharCodeAt(header, 12) >= 'M';
    if (const std::string wide = WideFigure(); !wide.empty()) {
        RefuseSettlementFigures(wide);
        c.record.clear();
        c.result.clear();
        return;
    }
    ProcStoreNum(550, SettleBlockSize);
    const std::string setup = Fetch(MerchantIdText);
    std::string batch = TextLength(setup) > 59 ? MidText(setup, 59, 2) : MidText(setup, 49, 2);
    if (TextLength(batch) < 2) batch = "99";
    std::string record;
    int32_t zeroRun = 5, tailRun = 11;
    if (DeviceFour()) {
        const int32_t d = CharCodeAt(header, 17) - '0';
        const int32_t at = 2 * d + 1;
        record =
            "97" + kFs + (at >= 1 ? MidText(MessageText(kMsgHeaderPairs), at, 2) : std::string());
        batch += "1";
        zeroRun = 6;
        tailRun = 12;
        ProcStoreNum(30, SettleBlockSize);
    } else {
        record = "93" + kFs;
    }
    std::string now = "~";
    const int32_t sales = Num(BatchSaleCount);
    record +=
        MidText(header, 3, 9) + batch + MidText(header, 17, 5) + "70" + Zeros(zeroRun) +
        DateWithSlash("~") + LeftText(CompactTime(now), 4) + FormatSignedNum(sales % 1000, 3) +
        hostrec::AmountText(kSettleNet, Fetch(TotalsNetAmount)) +
        FormatSignedNum(std::abs(Num(TotalsCount)), 3) +
        hostrec::AmountText(kSettleReturns, AbsNumText(Fetch(TotalsSubAmount))) + Zeros(tailRun);
    if (!DeviceFour() && LodgingClass(Num(IndustryClass))) record[1] = '6';
    ProcStore(record, SettleHeader);
    c.record = record;
    c.result = record;
}

void SettleDetail(TCall& c) {
    const std::string reply = Fetch(ResponseText);
    const int32_t fs47 = FindText(reply, kFs + "47");
    if (fs47 > 0 && MidText(reply, fs47 + 3, 1) == "1" && Num(PurchaseCardFlag) == 0)
        ProcStoreNum(1, PurchaseCardFlag);
    const int32_t type = Num(TxnType);
    const std::string typeChar = type == TxnKind::Return ? "6" : "5";
    const std::string settleHeader = Fetch(SettleHeader);
    const std::string sequence = RightText(Fetch(SequenceNumber), 4);
    const std::string amount = hostrec::AmountText(kDetailAmount, Fetch(RequestTotal));
    const std::string date4 = LeftText(DateDigits(Fetch(TxnDate)), 4);
    const int32_t merchant = Num(MerchantIndex);
    const int32_t settleMerchant = Num(SettleEntry);
    // The account runs into the date and amount digits of the record.
    RememberAccountForMasking(Fetch(CardRouting));
    CardPart card{'8', std::string()};
    if (!DeviceFour()) {
        std::string z = "0000";
        if (merchant == 3 && FindText(WithoutBlanks(UpperText(GetFieldClean(0) + GetField(1))),
                                      MessageText(kMsgFuelWord)) > 0)
            z = "8841";
        c.record += LeftText(settleHeader, 19) + "0" + typeChar +
                    ZeroPadText(Fetch(CardRouting), 16) + date4 + amount + sequence + z;
    } else {
        card = CardOfRecord();
        const bool noReceipt = Fetch(ReceiptBlock).empty();
        card.text = (noReceipt ? "00" : "99") + card.text;
        const std::string setup = Fetch(MerchantIdText);
        const int32_t pos = IdPiecePosition(merchant, Fetch(CardTypeCode), setup);
        const std::string piece = pos > 0 ? MidText(setup, pos, 10) : std::string();
        c.record = LeftText(settleHeader, 22) + "0" + typeChar + std::string(1, card.kind) +
                   amount + sequence + (noReceipt ? "4" : "3") + "00" + card.text + kFs + piece;
    }
    std::string approval = RightAlignBlank(LeftText(Fetch(StoredApprovalText), 6), 6);
    if (type != TxnKind::GAGroup && (type == TxnKind::Return || TrimLeftText(approval).empty()))
        approval = "000000";
    std::string block = settleMerchant <= 1 || !DeviceFour()
                            ? MidText(KeyedText(2, settleMerchant), 21, 18)
                            : card.text;
    if (RightText(block, 1) == "2" && Num(CardParseResult) != 0)
        OverwriteAt(block, TextLength(block) - 3, "2");
    if (DeviceFour()) {
        c.record += block + std::string(6, '\x1c') + LeftText(Fetch(ReceiptBlock), 900) + kFs +
                    approval + kFs + date4 + kFs + kFs;
        return;
    }
    c.record += approval;
    const int32_t industry = Num(IndustryClass);
    if (LodgingClass(industry)) {
        c.record += block;
        if (CarriesIndustryDetail()) c.record += kFs + LodgingDetail(industry);
    } else if (CarriesReplyPiece()) {
        c.record += ReplyPiece();
    }
}

void SettleClose(TCall& c) {
    if (Num(SettleRecordNo) == -1) ProcStore(Fetch(NextBatchNumber), SettleRecordNo);
    if (Num(SettleTextEmpty) != 0) {
        c.record = Fetch(SettleHeader);
        ProcStoreNum(0, SettleState);
    } else {
        ProcStore("10", MessageBody);
    }
}

void SettleRetry(TCall& c) {
    if ((Num(SettleFlag) != 2 && LeftText(Fetch(ResponseText), 2) == "ZX") || CardServerAnswered())
        ProcStore(std::string(), ResponseText);
    if (Num(SettleState) == 0 && Fetch(ResponseText).empty()) {
        if (gSettle.retries < kRetryLimit) {
            ++gSettle.retries;
            c.result = "1";
        } else {
            gSettle.retries = 0;
            ProcStore(MessageText(kMsgNoAnswer), ResponseText);
        }
        return;
    }
    gSettle.retries = 0;
}

void BatchCounts(TCall&) {
    static constexpr int32_t kSaleOffsets[] = {1, 5, 9, 10, 11, 13, 2};
    static constexpr int32_t kReturnOffsets[] = {3, 8, 17};
    const std::string keys = Fetch(TotalsKeyTable);
    const int32_t half = TextLength(keys) / 2;
    auto count = [&](int32_t group, int32_t offset) {
        const int32_t key = CharCodeAt(keys, group * half + offset);
        if (key == 0) return 0;
        std::string total;
        AmountTotals(kFetchTotal, kCountTotalsKey, key, total);
        return TextToNum(total);
    };
    int32_t sales = 0, returns = 0;
    for (int32_t g = 0; g < 2; ++g) {
        for (int32_t o : kSaleOffsets) sales += count(g, o);
        for (int32_t o : kReturnOffsets) returns += count(g, o);
    }
    ProcStoreNum(sales, BatchSaleCount);
    ProcStoreNum(returns, TotalsCount);
}

}  // namespace proc42
}  // namespace nvx
