// The settlement records of the Visa-format host for settlement code v: the
// "H@@@@" header, one "D@" detail (with the " 0101" travel group) per stored
// transaction with its optional pieces and purchase-card blocks, the
// "L@@~~" line items, and the "P@@@@" parameter and "T@@@@" trailer
// records; every record goes to the host as a block of its own behind
// "K1.Z". Each call builds one record in slot 53; the settlement program
// sends it and judges the host's answer.
//
// A piece the layout takes from a setup or reply text that is too short for
// it is padded with blanks to its width (and logged), so that every later
// field stays at its position.
#include <cstdint>
#include <string>

#include "batch/settlement.h"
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
#include "hosts/shared/record_fields.h"
#include "hosts/visa/visa.h"

namespace nvx {
namespace visa {

namespace {

using hostrec::AmountIn;
using hostrec::LeftIn;
using hostrec::PlaceAt;

// Message numbers of the tag lists of the purchase-card texts.
constexpr int32_t MsgLineItemTags = 507;
constexpr int32_t MsgPurchaseCardTags2 = 510;
constexpr int32_t MsgPurchaseCardTags1 = 525;

// The shortest record of the family (the header of a retail merchant):
// every record is a block of its own, so the settlement program closes the
// block as soon as a record stands in it.
constexpr int32_t kRecordBlockSize = 61;

struct BatchState {
    bool headerBuilt = false;
    std::string detailSum;
    int32_t lineItemNo = 0;
    int32_t lineItemCount = 0;
    int32_t lastDetailMerchant = 0;
};
BatchState gState;
void ResetBatchState() { gState = BatchState{}; }
NVX_REGISTER_RESET(ResetBatchState);

Text Trim(const Text& t) { return TrimLeftText(TrimRightText(t)); }

bool In(int32_t v, std::initializer_list<int32_t> set) {
    for (int32_t s : set)
        if (v == s) return true;
    return false;
}

// Characters i..i+n-1 of a text, blank-padded to n when the text is short.
Text Piece(const Text& text, int32_t i, int32_t n, const char* what) {
    const Text got = MidText(text, i, n);
    if (TextLength(got) < n)
        WriteLog(std::string("Settlement record: ") + what + " too short, padded to " + std::to_string(n));
    return LeftIn(got, n);
}

// The first four digits of MMDDYY of today.
Text Mmdd() { return LeftText(DateDigits(ProcFetch(CurrentDate)), 4); }

// The last three characters of the batch number, blank-padded in front of
// a shorter one.
Text BatchLast3() {
    const Text b = ProcFetch(SettleBatchRef);
    if (TextLength(b) < 3) WriteLog("Settlement record: batch number too short, padded to 3");
    return RightText(SpaceText(3) + b, 3);
}

// An amount in n written without sign: a "-" in front becomes "0".
Text UnsignedAmountIn(const Text& amount, int32_t n) {
    Text a = AmountIn(amount, n);
    if (LeftText(a, 1) == "-") SetCharAt(a, 1, '0');
    return a;
}

struct Call {
    int32_t merchant = 0;
    int32_t paymentKind = 0;
    int32_t type = 0;
    int32_t industry = 0;
    int32_t level = 0;
    int32_t cardParse = 0;
    Text header;  // slot 50
    Text setup;   // slot 51
    Text reply;   // slot 27
    Text cardType;
    Text requestCode;
};

Call ReadCall() {
    Call c;
    c.merchant = ProcFetchNum(MerchantIndex);
    c.paymentKind = ProcFetchNum(PaymentType);
    c.type = ProcFetchNum(TxnType);
    c.industry = ProcFetchNum(IndustryClass);
    c.level = ProcFetchNum(PurchaseCardLevel);
    c.cardParse = ProcFetchNum(CardParseResult);
    c.header = ProcFetch(MessageHeader);
    c.setup = ProcFetch(MerchantIdText);
    c.reply = ProcFetch(ResponseText);
    c.cardType = ProcFetch(CardTypeCode);
    c.requestCode = ProcFetch(RequestText);
    return c;
}

// ---- Header -------------------------------------------------------------------------------

Text HeaderRecord(const Call& c) {
    Text h = "H@@@@";
    if (c.industry == Industry::Airline) SetCharAt(h, 5, 'A');
    if (c.industry == Industry::Hotel || c.industry == Industry::AutoRental) SetCharAt(h, 5, 'B');
    h += Piece(c.header, 4, 6, "header parameters 4-9");
    h += Piece(c.setup, 1, 12, "setup text 1-12");
    Text mid = Piece(c.header, 10, 25, "header parameters 10-34");
    const char letter = IndustryLetter(c.industry);
    if (letter != 0) SetCharAt(mid, 22, letter);  // record position 45
    h += mid;
    h += Piece(c.header, 47, 5, "header parameters 47-51");
    h += Mmdd();
    h += BatchLast3();
    h += "0";
    if (c.industry == Industry::Airline) {
        h += SpaceText(8) + LeftIn(Trim(ProcFetch(MerchantId)), 25);
    } else if (c.industry == Industry::Hotel || c.industry == Industry::AutoRental) {
        h += LeftIn(Trim(ProcFetch(MerchantPhone)), 11);
        h += LeftIn(Trim(ProcFetch(Setup0Phone2)), 11);
    }
    return h;
}

// ---- Detail -------------------------------------------------------------------------------

char CaptureCode(const Call& c) {
    const int32_t pinPad = ProcFetchNum(PinPadSetting);
    const int32_t device = ProcFetchNum(SerDevType);
    if (c.paymentKind == Payment::Credit && c.industry == Industry::MailOrder) return 'N';
    if (c.paymentKind == Payment::Credit && c.industry == Industry::Retail && c.cardParse == 0) return 'M';
    if (c.cardParse == 0 && !TrimLeftText(GetField(ProcFetchNum(AvsPostalField))).empty()) return 'T';
    if (c.industry == Industry::FuelPump) return 'E';
    if (pinPad == 4 || pinPad == 0 || device == 2 || device == 4) {
        if (c.paymentKind == Payment::Ebt && pinPad == 4) return 'K';
        if (c.paymentKind == Payment::Ebt) return 'S';
        if (c.paymentKind == Payment::Credit && ProcFetch(PinPadRaw) == "N") return 'Z';
        return '@';
    }
    return '@';
}

char CardDataCode(const Call& c) {
    if (c.level == 1 || c.level == 2) return '@';
    if (c.cardParse != 0) return ProcFetchNum(Track1Present) != 0 ? 'H' : 'D';
    if (ProcFetchNum(Track2Present) != 0) return 'T';
    return ProcFetchNum(Track1Present) != 0 ? 'X' : '@';
}

char IndicatorCode(const Call& c, bool rerY) {
    const bool vi = c.cardType == "VI", mc = c.cardType == "MC";
    if (!vi && !mc) return 'N';
    if (In(c.industry, {4, 5, 6, 8})) {
        if (ProcFetchNum(IncrementalFlag) != 0 && vi) return 'I';
        if (ProcFetchNum(ExtraFieldsFlag) != 0) return 'R';
        const Text cmp = TagValueOrDefault("CmP", "");
        if (cmp.empty()) return c.industry == Industry::Hotel || vi ? 'Y' : 'N';
        return cmp == "Y" ? 'P' : 'Y';
    }
    return c.industry == Industry::MailOrder && rerY ? 'R' : 'Y';
}

// The reply as the detail reads it: 66 "0" behind a short one, the approval
// code over 20-25, the response code blanked for types 3 and 4 and
// character 4 for types 3, 4 and 8. A debit's refund keeps its reply as it
// came; a debit of type 3 has "N" as character 4.
Text PreparedReply(const Call& c) {
    Text r = c.reply;
    if (TextLength(r) < 66) r += RepeatChar(66, '0');
    PlaceAt(r, 20, LeftIn(ProcFetch(StoredApprovalText), 6), 6);
    if (c.paymentKind == Payment::Debit) {
        if (c.type == TxnKind::GAGroup) {
            PlaceAt(r, 18, "  ", 2);
            PlaceAt(r, 4, "N", 1);
        }
        return r;
    }
    if (c.type == TxnKind::GAGroup || c.type == TxnKind::Return) PlaceAt(r, 18, "  ", 2);
    if (In(c.type, {3, 4, 8})) PlaceAt(r, 4, " ", 1);
    return r;
}

// The purchase-card blocks behind a detail or travel record.
Text PurchaseCardBlocks(const Call& c) {
    gState.lineItemNo = 0;
    Text list1 = MessageText(MsgPurchaseCardTags1);
    std::string g1;
    AppendTagFields(list1, g1, c.merchant);
    std::string cmz = "CMz";
    const int32_t countField = FindTagValue(cmz);
    // No field carries the count: none announced.
    gState.lineItemCount = countField >= 0 && countField < kRequestFieldCount ? TextToNum(GetField(countField)) : 0;
    if (gState.lineItemCount != 0) PlaceAt(g1, 102, "LID ", 4);
    Text first = "1" + SpaceText(117);
    PlaceAt(first, 2, g1, 117);
    std::string ref = "E24CMt";
    const int32_t refField = FindTagValue(ref);
    PlaceAt(first, 2, LeftIn(GetFieldClean(refField > 0 ? refField : 1), 25), 25);
    PlaceAt(first, 27, "1", 1);
    PlaceAt(first, 40, AmountIn(std::to_string(gState.lineItemCount), 3), 3);
    PlaceAt(first, 60, LeftIn(ProcFetch(MerchantMode), 20), 20);
    PlaceAt(first, 93, "0", 1);
    Text list2 = MessageText(MsgPurchaseCardTags2);
    std::string g2;
    AppendTagFields(list2, g2, c.merchant);
    PlaceAt(g2, 70, RepeatChar(12, '0'), 12);
    return first + LeftIn(g2, 96);
}

// The travel record of industry class 8.
Text TravelRecord(const Text& reference) {
    Text t = " 0101" + SpaceText(70);
    PlaceAt(t, 6, TagValueOrDefault("a03", LeftIn(reference, 25)), 13);
    PlaceAt(t, 19, TagValueOrDefault("a05", ""), 20);
    PlaceAt(t, 39, DateDigits(TagValueOrDefault("a11", ProcFetch(TxnDate))), 6);
    Text g = TagValueOrDefault("a06", SpaceText(20));
    Text k = TagValueOrDefault("a07", SpaceText(8));
    Text s = TagValueOrDefault("a08", SpaceText(24));
    PlaceAt(t, 45, MidText(g, 2, 3), 3);
    for (int32_t at : {48, 55, 62, 69}) {
        g = MidTextFrom(g, 5);
        PlaceAt(t, at, LeftText(k, 2) + LeftText(s, 1) + LeftText(g, 4), 7);
        k = MidTextFrom(k, 3);
        s = MidTextFrom(s, 7);
    }
    return t;
}

Text DetailRecord(const Call& c) {
    gState.lastDetailMerchant = c.merchant;
    const bool rerY = Trim(TagValueOrDefault("RER", "")) == "Y";
    const char capture = CaptureCode(c);
    const char cardData = CardDataCode(c);
    const Text extra = ProcFetch(CashbackAmount);
    gState.detailSum = AddNumText(gState.detailSum, extra);

    const bool debit = c.paymentKind == Payment::Debit;
    // A refund leaves out its approval, its amounts and its validation code,
    // except a debit's, which the host identifies by them.
    const bool creditRefund = c.type == TxnKind::Return && !debit;
    Text code;
    if (debit)
        code = LeftIn(ProcFetch(MessageBody), 2);
    else if (c.type == TxnKind::Return)
        code = "CR";
    else if (capture == 'N' || (c.cardParse == 0 && c.industry == Industry::MailOrder))
        code = "56";
    else
        code = "54";

    int32_t a = 64, b = 64, f = 64;
    if (c.industry == Industry::AutoRental && c.merchant == 1) a += 1;
    if (ProcFetchNum(PurchaseCardFlag) != 0 && (c.merchant == 0 || c.merchant == 1) && (c.level == 1 || c.level == 2))
        a += 6;
    if ((c.industry == Industry::Cruise || c.industry == Industry::Hotel) && c.merchant == 3) b += 1;
    if (c.industry == Industry::Airline) b += 4;
    const Text addendum = ProcFetch(AddendumSetupText);
    if ((c.industry == Industry::Retail || c.industry == Industry::MailOrder) && (!Trim(addendum).empty() || rerY)) b = 96;
    if (c.industry == Industry::Cruise || c.industry == Industry::Hotel) f += 16;
    if (c.industry == Industry::Restaurant) f += 2;
    if (c.industry == Industry::Retail || c.industry == Industry::MailOrder || capture == 'N') f += 4;
    if (c.industry == Industry::AutoRental) f += 8;
    if (debit) {
        b = 'H';
        f = '@';
    }

    const Text r = PreparedReply(c);
    Text d = SpaceText(104);
    PlaceAt(d, 1, "D@");
    PlaceAt(d, 3, Text(1, static_cast<char>(a)));
    PlaceAt(d, 4, Text(1, static_cast<char>(b)));
    PlaceAt(d, 5, Text(1, static_cast<char>(f)));
    PlaceAt(d, 6, code, 2);
    // A debit's PIN was taken on the PIN pad: capture "K"; its indicator
    // says only whether the card is a purchase card.
    PlaceAt(d, 8, Text(1, debit ? 'K' : capture));
    PlaceAt(d, 9, Text(1, cardData));
    PlaceAt(d, 10, LeftIn(ProcFetch(CardRouting), 22), 22);
    PlaceAt(d, 32,
            Text(1, debit ? (c.level == 1 || c.level == 2 ? 'N' : 'Y') : IndicatorCode(c, rerY)));
    PlaceAt(d, 33, MidText(r, 4, 1), 1);
    Text t;
    if (creditRefund)
        t = "9";
    else if (c.type == TxnKind::GAGroup)
        t = "E";
    else
        t = TextLength(c.reply) >= 13 ? MidText(c.reply, 13, 1) : Text(1, '\0');
    PlaceAt(d, 34, t, 1);
    PlaceAt(d, 35, Piece(r, 14, 4, "reply 14-17"), 4);
    PlaceAt(d, 39, Piece(r, 18, 2, "reply 18-19"), 2);
    PlaceAt(d, 41, creditRefund ? SpaceText(6) : LeftIn(ProcFetch(StoredApprovalText), 6), 6);
    PlaceAt(d, 47, c.industry == Industry::Hotel ? Piece(ProcFetch(SummaryAmount2), 1, 4, "slot 12")
                                   : Piece(r, 26, 4, "reply 26-29"),
            4);
    PlaceAt(d, 51, Piece(r, 32, 6, "reply 32-37"), 6);
    PlaceAt(d, 57, In(c.type, {3, 4, 8}) ? Text("0") : Piece(r, 54, 1, "reply 54"), 1);

    // The host's PS2000 data of the authorization, carried unchanged.
    Text ps = ProcFetch(PS2000Data);
    if (gState.headerBuilt) {
        ps += SpaceText(22);
        if (TrimLeftText(ps).empty()) ps = SpaceText(3) + RepeatChar(15, '0') + SpaceText(4);
    }
    ps = Ps2000InNaturalOrder(ps, c.merchant);
    WriteLog("PS2000$ To check Validation Code : " + ps);
    Text ids = Piece(ps, 4, 19, "PS2000 data");
    Text tid = LeftText(ids, 15), vc = MidText(ids, 16, 4);
    if (c.type == TxnKind::GAGroup || c.type == TxnKind::Return) tid = RepeatChar(15, '0');
    WriteLog("ValidationCode$ : " + vc);
    if (vc.find(kFs) != Text::npos || (creditRefund && TextToNum(vc) == 0)) vc = SpaceText(4);
    PlaceAt(d, 58, tid + vc, 19);
    PlaceAt(d, 77, " ");
    PlaceAt(d, 78, c.type == TxnKind::Completion && LeftText(ProcFetch(TxnStatus), 1) == "C" ? "10" : "00", 2);
    PlaceAt(d, 80, Piece(KeyedText(2, ProcFetchNum(SettleEntry)), 13, 1, "section-2 setup 13"), 1);
    PlaceAt(d, 81, AmountIn(AddNumText(ProcFetch(RequestTotal), extra), 12), 12);
    const Text second = c.type == TxnKind::GAGroup || creditRefund ? Text("0") : ProcFetch(StoredSecondValue);
    PlaceAt(d, 93, AmountIn(AddNumText(second, extra), 12), 12);

    // A debit's detail ends with the reply's host data, without add-on
    // groups.
    if (debit) return d + Piece(r, 55, 12, "reply 55-66") + LeftText(RightText(r, 15), 11);

    // The optional pieces.
    if (TextToNum(extra) != 0) d += AmountIn(extra, 12);
    if (c.industry == Industry::Restaurant) d += AmountIn(c.type == TxnKind::Return ? Text("0") : ProcFetch(TxnAmount2), 12);
    const Text reference = ProcFetch(SummaryE02);
    if (capture == 'N' || In(c.industry, {1, 2, 4, 5, 6})) {
        d += AmountIn(c.type == TxnKind::GAGroup || c.type == TxnKind::Return ? Text("0") : ProcFetch(StoredPreviousTotal), 12);
        d += capture == 'N' || c.industry == Industry::MailOrder ? "1" : c.industry == Industry::AutoRental ? "3" : "4";
        d += LeftIn(reference, 25);
        const Text t417 = Trim(addendum);
        if (TextLength(t417) == 2)
            d += "0000" + (c.industry == Industry::MailOrder && rerY ? Text("2") : RightText(addendum, 1));
        else if (TextLength(TrimLeftText(addendum)) != 2 && c.industry == Industry::MailOrder && rerY)
            d += "00002";
        if (In(c.industry, {4, 5, 6})) {
            Text market = MidText(r, 67, 1);
            if (market.empty() || market == "0" || market == " ") market = c.industry == Industry::AutoRental ? "A" : "H";
            d += market;
            if (c.requestCode == "CN")
                d += c.merchant == 3 ? "2" : "1";
            else
                d += c.merchant == 3 ? " " : "0";
            d += ProcFetch(SummaryCme);
            d += DateWithSlash(ProcFetch(SummaryAmount1));
            if (c.merchant == 3 && c.industry != Industry::AutoRental) {
                d += "1" + DateWithSlash(ProcFetch(SummaryAmount2)) + ProcFetch(SummaryTotal) +
                     AmountIn(ProcFetch(SummaryCmr), 12);
            } else if (c.merchant == 1 && c.industry == Industry::AutoRental) {
                Text block = SpaceText(51);
                PlaceAt(block, 1, ProcFetch(SummaryCustomer), 20);
                PlaceAt(block, 21, TagValueOrDefault("CMh", ProcFetch(MerchantCity)), 18);
                PlaceAt(block, 39, TagValueOrDefault("cme", ProcFetch(MerchantState)), 3);
                d += block;
            }
        }
    }
    if (c.industry == Industry::AutoRental && c.merchant == 1) SetCharAt(d, 3, 'A');
    // The itinerary group follows the detail in the same record: the
    // detail keeps the sale's amounts and its extra amount, which the
    // trailer's sum counts.
    if (c.industry == Industry::Airline) d += TravelRecord(reference);
    if ((c.level == 1 || c.level == 2) && ProcFetchNum(PurchaseCardFlag) != 0) d += PurchaseCardBlocks(c);
    return d;
}

// The line item of a purchase-card transaction; false when the detail's
// merchant builds none.
bool LineItemRecord(Text& out) {
    ++gState.lineItemNo;
    Text list = MessageText(MsgLineItemTags);
    std::string g;
    AppendTagFields(list, g, gState.lastDetailMerchant);
    if (gState.lastDetailMerchant != 0) return false;
    std::string product;
    MultiplyRoundText(product, Piece(g, 103, 12, "line item 103-114"), Piece(g, 13, 12, "line item 13-24"));
    const Text amount = SubNumText(product, Piece(g, 53, 12, "line item 53-64"));
    PlaceAt(g, 25, RepeatChar(12, '0'), 12);
    out = "L@@~~" + AmountIn(std::to_string(gState.lineItemNo - 1), 3) + Piece(g, 1, 64, "line item 1-64") +
          AmountIn(amount, 12) + MidTextFrom(g, 77);
    return true;
}

// ---- Parameter and trailer ----------------------------------------------------------------

Text ParameterRecord(const Call& c) {
    Text p = "P@@@@";
    p += Piece(c.header, 35, 12, "header parameters 35-46");
    p += Piece(c.setup, 19, 4, "setup text 19-22");
    Text names = SpaceText(40);
    PlaceAt(names, 1, UpperText(Trim(ProcFetch(MerchantId))), 25);
    if (c.industry == Industry::MailOrder) {
        Text phone = Trim(ProcFetch(MerchantPhone));
        if (LeftText(phone, 1) == "1") phone = MidTextFrom(phone, 2);
        Text digits;
        for (char ch : phone)
            if (ch >= '0' && ch <= '9') digits.push_back(ch);
        PlaceAt(names, 26, LeftText(digits, 3) + "-" + RightText(digits, 7), 11);
    } else {
        PlaceAt(names, 26, UpperText(Trim(ProcFetch(MerchantCity))), 13);
    }
    PlaceAt(names, 39, UpperText(ProcFetch(MerchantState)), 2);
    p += names;
    p += Piece(c.setup, 31, 5, "setup text 31-35");
    p += Piece(c.setup, 23, 8, "setup text 23-30");
    return p;
}

Text TrailerRecord() {
    Text net = ProcFetch(BatchTotalAmount);
    Text part = AbsNumText(ProcFetch(TotalsSubAmount));
    Text other = ProcFetch(TotalsNetAmount);
    const Text format = ProcFetch(AmountFormat);
    if (format == "2" || format == "3") {
        net += "00";
        part += "00";
        other += "00";
    }
    Text t = "T@@@@" + Mmdd() + BatchLast3();
    t += AmountIn(std::to_string(ProcFetchNum(SettleRecordNo) + 3), 9);
    t += UnsignedAmountIn(AddNumText(other, part), 16);
    t += AmountIn(gState.detailSum, 16);
    t += UnsignedAmountIn(net, 16);
    return t;
}

}  // namespace

}  // namespace visa

void VisaBatchRecords() {
    using namespace visa;
    const int32_t op = ProcFetchNum(OpCode);
    const Call c = ReadCall();
    Text record = ProcFetch(HostRecord);
    Text result;
    switch (op) {
        case ModuleOp::SettlementStart:
            gState.detailSum.clear();
            ProcStoreNum(kRecordBlockSize, SettleBlockSize);
            record = HeaderRecord(c);
            gState.headerBuilt = true;
            result = record;
            break;
        case ModuleOp::SettlementRecord:
            if (LeftText(c.requestCode, 1) == "P") {
                Text item;
                if (LineItemRecord(item)) record = item;
            } else {
                record = DetailRecord(c);
            }
            break;
        case ModuleOp::SettlementBlockEnd:
            if (ProcFetchNum(SettleTextEmpty) == 0) {
                record = "K1.Z" + record;
            } else if (ProcFetchNum(BatchEnd) != 0) {
                record = "K1.Z" + TrailerRecord();
                ProcStoreNum(0, SettleState);
            } else {
                record = "K1.Z" + ParameterRecord(c);
                ProcStoreNum(0, SettleRecordNo);
            }
            break;
        default:
            return;
    }
    if (op != ModuleOp::SettlementRecord) ProcStore(result, ResultText);
    ProcStore(record, HostRecord);
}

}  // namespace nvx
