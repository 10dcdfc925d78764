// The settlement records of the Polish card host: "51." and a record kind,
// 52 opening the settlement, 53 opening a batch, 54 one transaction and 55
// closing the batch with its counts and totals. The settlement program sends
// each record framed in its own block.
#include "hosts/pl/pl_settlement.h"

#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/shared/record_fields.h"

namespace nvx {
namespace pl {

namespace {

using hostrec::PlaceAt;

// The merchant's category, a number of which the last four digits are used.
constexpr int32_t kCategorySlot = 367;
constexpr int32_t kMsgLocalApproval = 44;
constexpr int32_t kMsgReferral = 870;

// The running sum of voided amounts as number text. It must outlast single calls, because the
// details of a batch are built one per call and the trailer needs their sum.
std::string& Accumulator() {
    static std::string a;
    return a;
}
void ResetPlSettlement() { Accumulator().clear(); }
NVX_REGISTER_RESET(ResetPlSettlement);

std::string Setup(int32_t at, int32_t n) { return MidText(ProcFetch(MerchantIdText), at, n); }

// The record's four-digit date: day, then month.
std::string FourDigitDate(const std::string& date) {
    // The digits come month first, so "0315" at the front is turned into "1503".
    const std::string d = DateDigits(date);
    return MidText(d, 3, 2) + LeftText(d, 2);
}

std::string Upper(const std::string& t, int32_t n) {
    return hostrec::LeftIn(UpperText(TrimLeftText(t)), n);
}

// A code outside 0 to 255 matches no character and leaves the text as it is. The comparison goes
// through unsigned char because a plain char may be signed, and codes from 128 up would then never
// match.
std::string StripTrailing(std::string t, int32_t code) {
    if (code < 0 || code > 255) return t;
    while (!t.empty() && static_cast<unsigned char>(t.back()) == code) t.pop_back();
    return t;
}

}  // namespace

// The parts add up to 77 characters besides the batch reference, so a three-character reference
// fills the 80 of the block size.
std::string SettlementHeader52() {
    // Trailing blanks have to go before the asterisks, which they would otherwise hide. "12345***"
    // ends as "12345" behind seven blanks, right-aligned in 12.
    std::string id = StripTrailing(TrimLeftText(TrimRightText(Setup(7, 12))), '*');
    id = RightText(SpaceText(12) + id, 12);
    return "52" + std::string("0") + FourDigitDate(ProcFetch(CurrentDate)) + "00" +
           ProcFetch(SettleBatchRef) + id + hostrec::LeftIn(Setup(19, 8), 8) + "0001" +
           hostrec::LeftIn(Setup(32, 3), 3) + SpaceText(24) + RepeatChar(17, '0');
}

// Placed by position on 80 blanks, so a short value leaves blanks and does not shift the fields
// behind it.
std::string BatchHeader53() {
    std::string r = SpaceText(80);
    PlaceAt(r, 1, "530");
    PlaceAt(r, 4, Setup(19, 8), 8);
    PlaceAt(r, 12, Upper(ProcFetch(MerchantId), 25));
    PlaceAt(r, 37, Upper(ProcFetch(MerchantCity), 13));
    PlaceAt(r, 50, UpperText(Setup(27, 2)), 2);
    PlaceAt(r, 52, Setup(35, 4), 4);
    PlaceAt(r, 56, Setup(39, 4), 4);
    PlaceAt(r, 60, "1122");
    // Zeros in front keep the width at four: 742 becomes "0742", and a longer number loses its
    // leading digits.
    PlaceAt(r, 64, RightText("0000" + ProcFetch(kCategorySlot), 4));
    PlaceAt(r, 68, Setup(43, 5), 5);
    PlaceAt(r, 73, Setup(29, 3), 3);
    PlaceAt(r, 76, "00000");
    return r;
}

// Builds the record of the current transaction and, as a side effect, adds a voided amount to the
// accumulator. It must therefore run once per transaction, or the trailer counts the void twice.
std::string Detail54(std::string& accumulator) {
    const std::string request = ProcFetch(RequestText), reply = ProcFetch(ResponseText);
    std::string r = SpaceText(80);
    PlaceAt(r, 1, "54");
    PlaceAt(r, 3, request == "C8" ? "7" : request == "C3" ? "6" : "5");
    PlaceAt(r, 4, Setup(19, 8), 8);
    PlaceAt(r, 12, FourDigitDate(ProcFetch(TxnDate)));
    PlaceAt(r, 16, hostrec::LeftIn(ProcFetch(CardRouting), 22));
    PlaceAt(r, 38, ProcFetchNum(CardParseResult) == 0 ? "X" : "D");
    PlaceAt(r, 39, "@");
    std::string amount = ProcFetch(StoredSecondValue);
    // In the restaurant class the request total is added to the stored amount, and this sum is
    // what the record shows and what a void adds to the accumulator.
    if (ProcFetchNum(IndustryClass) == Industry::Restaurant)
        amount = AddNumText(amount, ProcFetch(RequestTotal));
    PlaceAt(r, 40, FormatSignedAmount(amount, 12));
    const bool voided =
        ProcFetchNum(TxnType) == TxnKind::VoidOrForce || LeftText(ProcFetch(TxnStatus), 1) == "V";
    PlaceAt(r, 52, voided ? "V" : " ");
    if (voided) accumulator = AddNumText(accumulator, amount);
    const bool credit = request == "C3" || request == "CR";
    // A message without text must not match, so the empty case is tested before the search.
    auto holds = [&](int32_t message) {
        const std::string text = MessageText(message);
        return !text.empty() && FindText(reply, text) != 0;
    };
    std::string status = "1";
    // The order decides when several cases apply: a local approval gives "4" even for a credit,
    // and a referral counts just for requests that are not credits.
    if (holds(kMsgLocalApproval))
        status = "4";
    else if (holds(kMsgReferral) && !credit)
        status = "3";
    else if (credit)
        status = "5";
    PlaceAt(r, 53, status);
    // The code runs from character 19 to the next FS, or to the end of the reply when there is
    // none. An FS right at 19 gives an empty code and six blanks.
    const int32_t fs = FindTextFrom(19, reply, std::string(1, '\x1c'));
    const std::string code = fs == 0 ? MidTextFrom(reply, 19) : MidText(reply, 19, fs - 19);
    PlaceAt(r, 54, hostrec::LeftIn(code, 6));
    PlaceAt(r, 60, hostrec::LeftIn(MidText(reply, 10, 4), 4));
    Text time = ProcFetch(TxnTime);
    PlaceAt(r, 64, hostrec::LeftIn(LeftText(CompactTime(time), 4), 4));
    PlaceAt(r, 68, RepeatChar(13, '0'));
    return r;
}

// The net total, the size of the subtracted amounts and the voided sum are added together: 7000,
// -2000 and 1000 give 10000. The 3 added to the record number equals the count of opening, batch
// and closing records, so 5 becomes 8.
std::string Trailer55(std::string& accumulator) {
    const std::string total =
        AddNumText(AddNumText(ProcFetch(TotalsNetAmount), AbsNumText(ProcFetch(TotalsSubAmount))),
                   accumulator);
    return "55" + std::string("0") + FourDigitDate(ProcFetch(CurrentDate)) + "00" +
           ProcFetch(SettleBatchRef) + FormatSignedNum(ProcFetchNum(SettleRecordNo) + 3, 9) +
           FormatSignedAmount(total, 16) + RepeatChar(16, '0') +
           FormatSignedAmount(ProcFetch(BatchTotalAmount), 16) + RepeatChar(11, '0');
}

// At a block end with nothing pending, the batch end flag chooses between opening the batch and
// closing it. In the cases without a branch, the host record is stored back as it was read.
void SettleRecordPicker() {
    const int32_t op = ProcFetchNum(OpCode);
    const bool atEnd = ProcFetchNum(BatchEnd) != 0;
    const bool nothingPending = ProcFetchNum(SettleTextEmpty) != 0;
    std::string record = ProcFetch(HostRecord);
    if (op == ModuleOp::SettlementStart) {
        record = "51." + SettlementHeader52();
        ProcStoreNum(80, SettleBlockSize);
    } else if (op == ModuleOp::SettlementBlockEnd && nothingPending && !atEnd) {
        record = "51." + BatchHeader53();
        // A new batch starts its voided sum at zero, so nothing from an earlier batch reaches its
        // trailer.
        Accumulator() = RepeatChar(16, '0');
        ProcStoreNum(0, SettleRecordNo);
    } else if (op == ModuleOp::SettlementRecord) {
        record = "51." + Detail54(Accumulator());
    } else if (op == ModuleOp::SettlementBlockEnd && nothingPending && atEnd) {
        record = "51." + Trailer55(Accumulator());
        // Cleared after the trailer has been built, since the trailer still reads the sum.
        Accumulator().clear();
        ProcStoreNum(0, SettleState);
    }
    ProcStore(record, HostRecord);
}

}  // namespace pl
}  // namespace nvx
