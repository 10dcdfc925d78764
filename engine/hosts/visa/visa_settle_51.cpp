// The settlement records of settlement codes "3", V and k (the "51." family):
// the "520" header, one "5" detail per stored transaction, the "530"
// parameter record and the "550" trailer, each sent as a block of its own
// behind "51.". Header parameters that do not begin with "5" select the "J"
// forms ("JE", "JG"/"JH", "JF", "J50") with their added fields.
//
// A piece taken from a setup, header or reply text too short for it is
// blank-padded to its width (and logged), so that later fields keep their
// places.
#include <cstdint>
#include <string>

#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/record_fields.h"
#include "hosts/visa/visa.h"

namespace nvx {
namespace visa {

namespace {

using hostrec::LeftIn;
using hostrec::PlaceAt;

// The plain header, parameter record and detail each add up to these 80 characters; the J and code
// k forms can append fields beyond them.
constexpr int32_t kRecordSize = 80;
const Text kPrefix = "51.";

struct State51 {
    // Set only by HeaderRecord and read by the later records, so the header must be built first;
    // until then the "5" forms apply.
    bool jVariant = false;
    Text detailSum;
};
State51 g51;
void Reset51() { g51 = State51{}; }
NVX_REGISTER_RESET(Reset51);

// Positions count from 1, so i = 10 with n = 20 reads characters 10-29. The label serves only the
// log line.
Text Piece(const Text& text, int32_t i, int32_t n, const char* what) {
    const Text got = MidText(text, i, n);
    if (TextLength(got) < n)
        WriteLog(std::string("Settlement record: ") + what + " too short, padded to " + std::to_string(n));
    return LeftIn(got, n);
}

Text Today4() { return LeftText(DateDigits("~"), 4); }

// Padding in front before cutting keeps the field at three characters: "7" gives "  7" and "12345"
// gives "345".
Text BatchLast3() {
    const Text b = ProcFetch(SettleBatchRef);
    if (TextLength(b) < 3) WriteLog("Settlement record: batch number too short, padded to 3");
    return RightText(SpaceText(3) + b, 3);
}

bool CodeK() { return ProcFetchNum(SettleProcessorCode) == kCodeK; }

Text HeaderRecord() {
    Text p = ProcFetch(MessageHeader);
    // Code k takes the merchant's own setup text, as codes 3 and V do: the
    // header of this merchant never carries an earlier settlement's text.
    const Text m = ProcFetch(MerchantIdText);
    const int32_t industry = ProcFetchNum(IndustryClass);
    // Hotel is tested first, so a hotel's purchase card still gets "EH"; code k replaces any of
    // the three with "00" below.
    Text x = industry == Industry::Hotel                                                  ? "EH"
             : industry == Industry::MailOrder || ProcFetchNum(PurchaseCardLevel) != 0 ? "CR"
                                                                            : "ER";
    if (CodeK()) {
        x = "00";
        // The text must reach position 36 before "840" is written over 34-36. It is stored back
        // because ParameterRecord fetches the same slot later and must send the same three
        // characters.
        if (TextLength(p) < 36) {
            WriteLog("Settlement record: header parameters too short, padded to 36");
            p = LeftIn(p, 36);
        }
        PlaceAt(p, 34, "840", 3);
        ProcStore(p, MessageHeader);
    }
    // Tested after the code k padding. An empty parameter text does not begin with "5" either and
    // so selects the J forms for the whole settlement.
    g51.jVariant = LeftText(p, 1) != "5";
    // The widths are 3+4+2+3+20+4+3+6+12+6+17 = 80. The 17 closing blanks cover positions 64-80,
    // which leaves room for the J fields without moving anything.
    Text h = "520" + Today4() + x + BatchLast3() + Piece(p, 10, 20, "header parameters 10-29") +
             Piece(m, 19, 4, "setup text 19-22") + Piece(p, 34, 3, "header parameters 34-36") +
             Piece(p, 4, 6, "header parameters 4-9") + Piece(m, 1, 12, "setup text 1-12") + RepeatChar(6, '0') +
             SpaceText(17);
    if (g51.jVariant) {
        // Only the first two characters change, so "520" becomes "JE0"; the three parameter
        // characters and the setup character then fill the last four blanks, 77-80.
        PlaceAt(h, 1, "JE", 2);
        PlaceAt(h, 77, Piece(p, 42, 3, "header parameters 42-44"), 3);
        PlaceAt(h, 80, Piece(m, 13, 1, "setup text 13"), 1);
    }
    // Code k's count and total follow the 80 characters behind a field separator; the total goes
    // out without its sign.
    if (CodeK())
        h += Text(1, kFs) + FormatSignedAmount(ProcFetch(BatchSaleCount), 9) +
             FormatSignedAmount(AbsNumText(ProcFetch(BatchTotalAmount)), 16);
    return h;
}

// Relies on the variant chosen by HeaderRecord and, for code k, on the parameter text it stored
// back. The fixed widths add up to 80, or 81 in the J form, whose setup piece from 31 is one
// character longer.
Text ParameterRecord() {
    const Text h = ProcFetch(MessageHeader);
    const Text s = ProcFetch(MerchantIdText);
    Text r = g51.jVariant ? "JF0" : "530";
    r += Piece(h, 22, 8, "header parameters 22-29");
    r += LeftIn(UpperText(TrimLeftText(ProcFetch(MerchantId))), 25);
    r += LeftIn(ProcFetch(MerchantCity), 13);
    r += LeftIn(ProcFetch(MerchantState), 2);
    r += Piece(h, 30, 4, "header parameters 30-33");
    r += g51.jVariant ? Piece(s, 31, 5, "setup text 31-35") : Piece(s, 31, 4, "setup text 31-34");
    r += Piece(s, 23, 8, "setup text 23-30") + Piece(h, 37, 5, "header parameters 37-41") +
         Piece(h, 34, 3, "header parameters 34-36") + Piece(s, 14, 5, "setup text 14-18");
    return r;
}

Text TrailerRecord() {
    Text t = g51.jVariant ? "J50" : "550";
    t += Today4() + "00" + BatchLast3();
    // Code k reports the batch's own sale count and absolute total, the same two values as its
    // header, in place of the record count and the totals slots.
    if (CodeK()) {
        t += FormatSignedAmount(ProcFetch(BatchSaleCount), 9);
        t += FormatSignedAmount(AbsNumText(ProcFetch(BatchTotalAmount)), 16);
        return t + RepeatChar(39, '0');
    }
    // A SettleRecordNo of 5 goes out as 8. VisaSettle51 zeroes that slot after the parameter
    // record, so the trailer depends on what was counted since then.
    t += FormatSignedNum(ProcFetchNum(SettleRecordNo) + 3, 9);
    t += FormatSignedAmount(AddNumText(ProcFetch(TotalsNetAmount), AbsNumText(ProcFetch(TotalsSubAmount))), 16);
    t += RepeatChar(16, '0');
    t += FormatSignedAmount(ProcFetch(BatchTotalAmount), 16);
    t += RepeatChar(11, '0');
    return t;
}

Text DetailRecord() {
    const int32_t code = ProcFetchNum(SettleProcessorCode);
    const int32_t industry = ProcFetchNum(IndustryClass);
    const int32_t type = ProcFetchNum(TxnType);
    const int32_t kind = ProcFetchNum(PaymentType);
    const int32_t parse = ProcFetchNum(CardParseResult);
    const int32_t level = ProcFetchNum(PurchaseCardLevel);
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    // A debit's return is not treated as a refund here: it keeps its approval, its amounts and
    // type character "5".
    const bool refund = type == TxnKind::Return && kind != Payment::Debit;
    const Text extra = ProcFetch(CashbackAmount);
    g51.detailSum = AddNumText(g51.detailSum, extra);

    Text r = ProcFetch(ResponseText);
    // Adding 66 zeros to any short reply guarantees that characters 10 and 45 exist; an empty
    // reply yields "0" for both.
    if (TextLength(r) < 66) r += RepeatChar(66, '0');
    const Text z = ProcFetch(AmountFormat) == "2" ? Text("00") : Text();
    const Text amountA = FormatSignedAmount((refund ? Text() : ProcFetch(TxnAmount2)) + z, 12);
    // The zeros are appended after the addition: with amount format "2", a second value of 10 and
    // an extra amount of 5 give 1500, not 1005.
    const Text amountB =
        FormatSignedAmount(type == TxnKind::GAGroup || refund ? Text("0") : AddNumText(ProcFetch(StoredSecondValue), extra) + z, 12);
    const Text amountC = FormatSignedAmount(AddNumText(ProcFetch(RequestTotal), extra), 12);

    char c;
    // The order decides: a level 1 or 2 purchase card gets "@" even under code k, and the track
    // flag matters only when the card parse result is not 0.
    if (level == 1 || level == 2)
        c = '@';
    else if (code == kCodeK)
        c = 'T';
    else if (parse == 0)
        c = 'X';
    else
        c = ProcFetchNum(Track1Present) == 0 ? 'D' : 'H';
    char e = '@';
    if (industry == Industry::FuelPump) {
        // This test stands before the debit and EBT one, so an EBT transaction with parse result 0
        // and a filled postal field stays "@", while a debit still gets "K".
        e = 'E';
    } else if (kind != Payment::Debit && parse == 0 && !TrimLeftText(GetField(ProcFetchNum(AvsPostalField))).empty()) {
        e = '@';
    } else if (kind == Payment::Debit || kind == Payment::Ebt) {
        e = 'K';
    } else if (kind == Payment::Credit && ProcFetch(PinPadRaw) == "N") {
        e = 'Z';
    }
    char t = '5';
    if (refund)
        t = '6';
    else if (industry == Industry::MailOrder)
        t = '2';
    const Text ap = refund ? SpaceText(6) : LeftIn(ProcFetch(StoredApprovalText), 6);

    // From here the fields are appended in order up to position 80, and the PlaceAt calls below
    // count on these places: amount C at 40-51, approval at 54-59, record number at 60-63, time at
    // 64-67 and amount A at 68-79.
    Text d = "5";
    d += code != 'm' && industry == Industry::Restaurant ? "9" : "4";
    d += Text(1, t);
    d += Piece(ProcFetch(MessageHeader), 22, 8, "header parameters 22-29");
    d += LeftText(DateDigits(ProcFetch(TxnDate)), 4);
    d += LeftIn(ProcFetch(CardRouting), 22);
    d += Text(1, c) + Text(1, e);
    d += amountC;
    d += " ";
    d += MidText(r, 10, 1);
    d += ap;
    d += FormatSignedNum(ProcFetchNum(SettleRecordNo), 4);
    Text time = ProcFetch(TxnTime);
    d += LeftText(CompactTime(time), 4);
    // Tail of codes 3 and V: amount A and reply character 45.
    Text c45 = MidText(r, 45, 1);
    // A control character from the reply would otherwise enter the record, so it is replaced by a
    // blank.
    if (c45.empty() || static_cast<unsigned char>(c45[0]) < 0x20) c45 = " ";
    if (code == kCodeK) {
        const Text status = ProcFetch(TxnStatus);
        d += amountA + "0";
        // Overwrites the blank at 52 and reply character 10 at 53 with the first status character,
        // or a blank if there is none, and "1".
        PlaceAt(d, 52, LeftIn(LeftText(status, 1), 1) + "1", 2);
        const Text seq = ProcFetch(SequenceNumber);
        if (TextLength(seq) < 3) WriteLog("Settlement record: sequence number too short, padded to 3");
        // Replaces the record number at 60-63: sequence number "12345" gives "0345".
        PlaceAt(d, 60, "0" + RightText(SpaceText(3) + seq, 3), 4);
        // The transaction type outranks the status, so a return whose status begins with "V" is
        // still "2".
        const char kind = type == TxnKind::Return ? '2' : type == TxnKind::GAGroup ? '3' : LeftText(status, 1) == "V" ? '5' : '1';
        d += Text(1, kFs) + "0" + (merchant == 0 ? Text("VC") : LeftIn(ProcFetch(CardTypeCode), 2)) +
             Text(1, kind) + SpaceText(2);
        return d;
    }
    d += amountA + c45;
    if (code == kCodeBigV && g51.jVariant) {
        // Replaces the leading "54" or "59" and keeps the type character at position 3.
        PlaceAt(d, 1, industry == Industry::Restaurant ? "JH" : "JG", 2);
        // The 22 added blanks make sure that positions 1-22 can be read. If nothing but blanks is
        // there, a filler of the same layout is used: 3 blanks, 15 zeros, 4 blanks.
        Text ps = ProcFetch(PS2000Data) + SpaceText(22);
        if (TrimLeftText(ps).empty())
            ps = SpaceText(3) + RepeatChar(15, '0') + SpaceText(4);
        else
            ps = Ps2000InNaturalOrder(ps, merchant);
        // Returns and type GAGroup send zeros here whatever the payment kind, so a debit's return
        // does too, unlike the refund test above.
        const Text tid = type == TxnKind::GAGroup || type == TxnKind::Return ? RepeatChar(15, '0') : MidText(ps, 4, 15);
        const Text vc = MidText(ps, 19, 4);
        const Text req = ProcFetch(RequestText);
        const bool useB = industry == Industry::Restaurant && (req == "CA" || req == "CT");
        // Adds 1+15+4+12 characters behind position 80. Amount B is used only for restaurant
        // requests "CA" and "CT"; otherwise amount C from position 40 is repeated.
        d += LeftText(ps, 1) + tid + vc + (useB ? amountB : amountC);
    }
    return d;
}

}  // namespace
}  // namespace visa

// Runs one settlement step per call, with HostRecord carrying the record between calls: the start
// and record steps build it without a prefix, and the block-end step puts "51." in front. An
// operation code outside the three passes the record on unchanged with an empty result.
void VisaSettle51() {
    using namespace visa;
    Text record = ProcFetch(HostRecord);
    Text result;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::SettlementStart:
            g51.detailSum.clear();
            ProcStoreNum(kRecordSize, SettleBlockSize);
            record = HeaderRecord();
            result = record;
            break;
        case ModuleOp::SettlementRecord:
            // Leaves the record as fetched and the result empty.
            if (LeftText(ProcFetch(RequestText), 1) == "P") break;  // line items belong to code v
            record = DetailRecord();
            result = record;
            break;
        case ModuleOp::SettlementBlockEnd:
            // A detail block of code k starts the record count afresh.
            if (ProcFetchNum(SettleTextEmpty) == 0 && CodeK()) ProcStoreNum(0, SettleRecordNo);
            // When the text is not empty, the record already in HostRecord only gets its prefix.
            // An empty one asks for a closing record: the trailer at batch end, otherwise the
            // parameter record.
            if (ProcFetchNum(SettleTextEmpty) != 0) {
                if (ProcFetchNum(BatchEnd) != 0) {
                    record = TrailerRecord();
                    // Cleared only after the trailer is built, as the record count is after the
                    // parameter record.
                    ProcStoreNum(0, SettleState);
                } else {
                    record = ParameterRecord();
                    ProcStoreNum(0, SettleRecordNo);
                }
            }
            ProcStore(kPrefix, MessageBody);
            record = kPrefix + record;
            break;
        default:
            break;
    }
    hostrec::AnswerOperation(result, record);
}

}  // namespace nvx
