// The settlement blocks of settlement codes s and S: a header record with the
// batch count and total, one fixed-width detail per stored transaction
// (collected in the block the settlement program sends), and each block
// framed with its block code ("96"/"98" for the first, "97"/"99" for the
// following ones, "98"/"99" when the last detail is in it) and, from the
// second block on, its number.
//
// A piece taken from a setup text too short for it is blank-padded to its
// width (and logged), so that later fields keep their places.
#include <cstdint>
#include <string>
#include <vector>

#include "batch/settlement.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/record_fields.h"
#include "hosts/visa/visa.h"

namespace nvx {
namespace visa {

namespace {

using hostrec::LeftIn;

constexpr int32_t kBlockSize = 175;
constexpr char kVt = '\x0b';
// Message numbers of the request words that set the lodging class letter.
constexpr int32_t kClassWords[] = {406, 408, 424, 405, 410};
constexpr char kClassLetters[] = {'3', 'R', 'R', '4', 'G'};
constexpr int32_t MsgRoomWord = 413;

// The detail's fixed-place amount fields: the amount to settle, the
// settled amount in its PS2000 piece and the restaurant's second amount.
constexpr hostrec::AmountField kBlockAmount{"sS", "settlement block detail", "amount to settle", 7};
constexpr hostrec::AmountField kBlockSettled{"sS", "settlement block detail",
                                             "settled amount (PS2000 piece)", 7};
constexpr hostrec::AmountField kBlockSecond{"sS", "settlement block detail",
                                            "second amount (restaurant)", 7};

int32_t gBlockCount = 0;
void ResetBlocks() { gBlockCount = 0; }
NVX_REGISTER_RESET(ResetBlocks);

Text Piece(const Text& text, int32_t i, int32_t n, const char* what) {
    const Text got = MidText(text, i, n);
    if (TextLength(got) < n)
        WriteLog(std::string("Settlement record: ") + what + " too short, padded to " + std::to_string(n));
    return LeftIn(got, n);
}

// A number that must fit its width: a longer one is logged and keeps its
// width (its lowest digits), as the block format has no room for more.
Text CountIn(const Text& count, int32_t n) {
    const Text t = FormatSignedAmount(count, n);
    if (TextLength(TrimLeftText(count)) > n) WriteLog("Settlement record: count " + count + " wider than " + std::to_string(n));
    return t;
}

Text HeaderRecord(bool small) {
    const Text setup = ProcFetch(MerchantIdText);
    Text h = Piece(setup, 1, 9, "setup text 1-9") + "0" + ProcFetch(SettleBatchRef);
    if (!small) h += SpaceText(5);
    h += CountIn(ProcFetch(TotalsCount), small ? 4 : 3);
    h += FormatSignedAmount(AbsNumText(ProcFetch(BatchTotalAmount)), small ? 9 : 7);
    if (small) h += Text(1, kFs);
    h += FormatSignedNum(1, 4);
    return h;
}

Text BlockPrefix(bool small) {
    const Text setup = ProcFetch(MerchantIdText);
    return small ? MidTextFrom(setup, 14) : MidTextFrom(setup, 10) + Text(1, kFs);
}

// Whether the detail's PS2000 piece carries the settled amount: code s, or
// a merchant whose setup item begins with "J", with PS2000 data kept.
bool PieceCarriesSettled(bool small, int32_t merchant) {
    return !ProcFetch(PS2000Data).empty() && (small || LeftText(KeyedText(4, merchant), 1) == "J");
}

// Whether the detail ends with the restaurant's second amount.
bool CarriesSecond(int32_t merchant) {
    return merchant == 3 && ProcFetchNum(IndustryClass) == Industry::Restaurant;
}

Text Ps2000Piece(bool small, int32_t merchant) {
    const Text ps = ProcFetch(PS2000Data);
    if (!PieceCarriesSettled(small, merchant)) return ps;
    const Text a7 = hostrec::AmountText(kBlockSettled, ProcFetch(StoredPreviousTotal));
    if (merchant == 1) return "b" + MidText(ps, 4, 13) + a7 + MidText(ps, 3, 1) + MidText(ps, 21, 1) + MidText(ps, 2, 1);
    return MidText(ProcFetch(ResponseText), 13, 1) + MidText(ps, 1, 3) + a7 + MidText(ps, 19, 4) + MidText(ps, 4, 15);
}

Text IndustrySuffix(int32_t merchant) {
    if (merchant != 3) return Text();
    const int32_t industry = ProcFetchNum(IndustryClass);
    Text t = UpperText(GetFieldClean(0) + GetField(1));
    Text joined;
    for (char c : t)
        if (c != ' ') joined.push_back(c);
    if (industry == Industry::Cruise || industry == Industry::Hotel) {
        char c = '2';
        if (ProcFetchNum(TxnType) == TxnKind::Sale) {
            c = 'G';
        } else if (ProcFetch(RequestText) != "CN") {
            for (size_t i = 0; i < sizeof(kClassWords) / sizeof(kClassWords[0]); ++i) {
                const Text word = MessageText(kClassWords[i]);
                if (!word.empty() && FindText(joined, word) > 0) c = kClassLetters[i];
            }
        }
        return "11" + Text(1, c) + RepeatChar(11, '0') + Text(1, c);
    }
    if (industry == Industry::Restaurant) {
        const Text word = MessageText(MsgRoomWord);
        const bool room = !word.empty() && FindText(joined, word) > 0;
        return "12" + Text(room ? "B" : " ") +
               hostrec::AmountText(kBlockSecond, ProcFetch(TxnAmount2));
    }
    return "10";
}

Text DetailRecord(bool small) {
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const int32_t type = ProcFetchNum(TxnType);
    Text d = type == TxnKind::Return ? "1" : type == TxnKind::GAGroup ? "3" : "0";
    d += LeftIn(ProcFetch(CardRouting), small ? 16 : 25);
    d += Piece(ProcFetch(SettleExpiry), 1, 4, "expiry");
    d += DateDigits(ProcFetch(TxnDate));
    Text time = ProcFetch(TxnTime);
    d += LeftText(CompactTime(time), 4);
    d += hostrec::AmountText(kBlockAmount, ProcFetch(RequestTotal));
    d += LeftIn(ProcFetch(StoredApprovalText), 6);
    d += Ps2000Piece(small, merchant);
    d += IndustrySuffix(merchant);
    d += ProcFetchNum(CardParseResult) == 0 ? Text(1, kVt) : Text(1, kFs);
    return d;
}

// The amounts the detail of the stored transaction in the slots carries,
// each with its field.
std::vector<hostrec::RecordAmount> DetailAmounts(bool small, int32_t merchant) {
    return {{kBlockAmount, [] { return ProcFetch(RequestTotal); }},
            {kBlockSettled,
             [small, merchant] {
                 return PieceCarriesSettled(small, merchant) ? ProcFetch(StoredPreviousTotal)
                                                             : Text();
             }},
            {kBlockSecond,
             [merchant] { return CarriesSecond(merchant) ? ProcFetch(TxnAmount2) : Text(); }}};
}

}  // namespace

std::string BlockSettlementRefusal() {
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const int32_t settles = ProcFetchNum(MerchantProcessor2 + merchant);
    if (settles != kCodeS && settles != kCodeBigS) return std::string();
    // Module v's request sends the amount whole; the blocks' detail holds
    // it in its fixed places.
    return hostrec::UnsettleableRequestRefusal(DetailAmounts(settles == kCodeS, merchant));
}

}  // namespace visa

void VisaSettleBlocks() {
    using namespace visa;
    const bool small = ProcFetchNum(SettleProcessorCode) == kCodeS;
    Text record = ProcFetch(HostRecord);
    Text result;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::SettlementStart: {
            gBlockCount = 0;
            // The header's count and total have no room for more digits: a
            // batch whose figures do not fit is not sent at all.
            const int32_t countWidth = small ? 4 : 3, totalWidth = small ? 9 : 7;
            const Text count = ProcFetch(TotalsCount), total = AbsNumText(ProcFetch(BatchTotalAmount));
            if (!hostrec::FitsIn(count, countWidth) || !hostrec::FitsIn(total, totalWidth)) {
                RefuseSettlementFigures("count " + count + " or total " + total + " wider than the header's " +
                                        std::to_string(countWidth) + " and " + std::to_string(totalWidth) +
                                        " digits");
                break;
            }
            // Nor does a detail that cannot hold its amounts go: a sale
            // wider than them (code s's header has room for it, and a
            // return can bring the total back within S's) would settle a
            // sum that is not the sale's.
            const Text wide =
                hostrec::FirstWideBatchAmount(DetailAmounts(small, ProcFetchNum(MerchantIndex)));
            if (!wide.empty()) {
                RefuseSettlementFigures(wide);
                break;
            }
            ProcStoreNum(kBlockSize, SettleBlockSize);
            record = HeaderRecord(small);
            result = record;
            // The block prefix is where the settlement program looks for a
            // block that holds nothing else. The header parameters stay in
            // slot 50: the batch cursor judges every stored reply against
            // them, and a reply that does not answer them is no approval.
            ProcStore(BlockPrefix(small), SettleHeader);
            break;
        }
        case ModuleOp::SettlementRecord:
            // The detail joins the block that the settlement program sends.
            result = DetailRecord(small);
            record += result;
            break;
        case ModuleOp::SettlementBlockEnd: {
            const bool last = ProcFetchNum(SettleRecordNo) == ProcFetchNum(TotalsCount);
            const Text code = gBlockCount == 0 ? (last ? "98" : "96") : (last ? "99" : "97");
            if (last) ProcStoreNum(2, SettleFlag);
            ++gBlockCount;
            const Text number = gBlockCount > 1 ? FormatSignedNum(gBlockCount, small ? 4 : 3) : Text();
            record = code + number + record;
            break;
        }
        default:
            break;
    }
    hostrec::AnswerOperation(result, record);
}

}  // namespace nvx
