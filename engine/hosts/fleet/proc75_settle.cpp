// Processor module "u": the settlement header with its F51/F54 cycle, one
// detail record per stored transaction and the trailer.
#include <functional>

#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "batch/settlement.h"
#include "hosts/fleet/proc75.h"
#include "hosts/shared/amount_widths.h"
#include "txn/entry_helpers.h"

namespace nvx {
namespace proc75 {

namespace {

const std::string kFsText(1, kFs);

// Returns exactly n characters: longer text is cut on the right, shorter text is filled with
// spaces. The fixed-place fields below rely on this, since one short value would shift whatever
// follows it.
std::string LeftIn(const std::string& t, int32_t n) {
    std::string out = LeftText(t, n);
    return out + SpaceText(n - TextLength(out));
}

// The settlement detail's fixed-place amount fields: the purchase-card
// block's tax (its decimal point among its places, a minus taking the
// first), a restaurant's second amount, a lodging or cruise stay's extra
// charges ("CME", with their decimal point), and a rental's extra charges
// and its pick-up and return times ("CMg", "cmg", as entered).
constexpr hostrec::AmountField kDetailTax{"u", "settlement detail purchase-card block",
                                          "tax (36-44)", 9, 36};
// This field has no place number because its amount is joined in sequence while the industry data
// is built. Only the fields that carry a place are set into an already laid-out text.
constexpr hostrec::AmountField kDetailSecond{"u", "settlement detail restaurant data",
                                             "second amount", 8};
constexpr hostrec::AmountField kLodgingCharge{"u", "settlement detail lodging data",
                                              "extra charges (CME)", 8};
constexpr hostrec::AmountField kRentalCharge{"u", "settlement detail rental data",
                                             "extra charges (1-8)", 8};
// Six places from 43 end at 48. The place counts within the rental data alone, before "00" and the
// indicator are put in front of it.
constexpr hostrec::AmountField kPickUpTime{"u", "settlement detail rental data",
                                           "pick-up time (43-48)", 6, 43};
constexpr hostrec::AmountField kReturnTime{"u", "settlement detail rental data",
                                           "return time (75-80)", 6, 75};

// Why a stored transaction cannot be settled, empty when its detail's
// amounts fit their fields. Whether the block goes is known only once the
// detail is built (the card's range, or the host's reply), so every stored
// tax is held to the block's places. A sale approved under the floor limit
// never met the request's check, so its amounts reach the settlement as
// entered.
std::string FirstWideDetail(int32_t industry) {
    const bool lodging = industry == Industry::Cruise || industry == Industry::Hotel;
    const bool rental = industry == Industry::AutoRental;
    // Wraps a getter so that an amount the industry does not write reads as empty. The slot or tag
    // is fetched only when the field applies.
    auto onlyIf = [](bool writes, std::function<std::string()> amount) {
        return [writes, amount] { return writes ? amount() : std::string(); };
    };
    // Each getter must give the same text that SettleDetailOp later writes. The lodging charge is
    // therefore formatted here as it is there, while the rental charge stays raw in both.
    return hostrec::FirstWideBatchAmount({
        {kDetailTax, [] { return ProcFetch(SummaryTax); }},
        {kDetailSecond,
         onlyIf(industry == Industry::Restaurant, [] { return ProcFetch(TxnAmount2); })},
        {kLodgingCharge, onlyIf(lodging, [] { return FormatAmountText2(ProcFetch(SummaryCME)); })},
        {kRentalCharge, onlyIf(rental, [] { return ProcFetch(SummaryCME); })},
        {kPickUpTime, onlyIf(rental, [] { return TagValueOrDefault("CMg", ""); })},
        {kReturnTime, onlyIf(rental, [] { return TagValueOrDefault("cmg", ""); })},
    });
}

}  // namespace

// Builds the header and moves the cycle kept in headerCount. At 0 the header carries "F51", and
// the count becomes 1 only if the message header starts with "K". SettleReplyOp turns 1 into 2,
// the next header then carries "F54", and the count returns to 0. Without the "K" the count stays
// 0, so each header is an "F51" and the batch is read ahead each time. At 1 neither code is added.
void SettleHeaderOp(Call& c) {
    // A detail found too wide once the header went would leave the host with
    // part of the batch: the batch is read ahead before the first header of
    // a cycle, and one too wide is not sent at all, the batch kept as it is.
    if (Kept().headerCount == 0) {
        if (const std::string wide = FirstWideDetail(c.industry); !wide.empty()) {
            RefuseSettlementFigures(wide);
            // The empty record leaves no header to send. The early return also keeps the stored
            // header, the block size and the cycle count as they were.
            c.record.clear();
            return;
        }
    }
    const int32_t close = ProcFetchNum(HostCloseMode);
    // "1" needs both halves: a close mode other than 1 and 2, and either line576 at zero or
    // line577 not zero. With line576 = 5 and line577 = 0 the result is "2" whatever the close
    // mode.
    const std::string p =
        (Kept().line576 == 0 || Kept().line577 != 0) && close != 1 && close != 2 ? "1" : "2";
    std::string record = KeyedText(4, ProcFetchNum(SettleEntry)) + p + RepeatChar(6, '0');
    WriteLog("Proc75 settlement header count " + NumToText(Kept().headerCount));
    WriteLog("Proc75 settlement header " + record);
    if (Kept().headerCount == 0) {
        record += "F51";
        if (LeftText(ProcFetch(MessageHeader), 1) == "K") Kept().headerCount = 1;
    } else if (Kept().headerCount == 2) {
        record += "F54";
        Kept().headerCount = 0;
    }
    record += ZeroPadText(ProcFetch(SettleBatchRef), 6) + RepeatChar(4, '0') +
              ZeroPadText(ProcFetch(TotalsCount), 6) +
              FormatAmountText2(ProcFetch(BatchTotalAmount)) + kFsText + "NORVLEX121400Verson2.50" +
              kFsText + RepeatChar(8, '0');
    c.record = record;
    ProcStore(record, SettleHeader);
    ProcStoreNum(80, SettleBlockSize);
}

// Advances the cycle when the reply to an "F51" header is in: count 1 becomes 2 and work is set to
// "1". At any other count work is emptied, so an earlier "1" does not linger.
void SettleReplyOp(Call& c) {
    // SettleTrailerOp sets the flag to 2, so a reply to the trailer keeps its text even when it
    // starts with "A 901".
    if (ProcFetchNum(SettleFlag) != 2 && LeftText(c.reply, 5) == "A 901")
        ProcStore(std::string(), ResponseText);
    if (Kept().headerCount == 1) {
        c.work = "1";
        Kept().headerCount = 2;
    } else {
        c.work.clear();
    }
}

void SettleEntryOp(Call& /*c*/) {
    if (LeftText(KeyedText(4, ProcFetchNum(SettleEntry)), 1) == "L") ProcStoreNum(-1, CaptureMode);
}

// With SettleTextEmpty at zero nothing changes, neither record nor flag. Otherwise the record is
// replaced, not extended, by the 17 characters "000000F0000000055".
void SettleTrailerOp(Call& c) {
    if (ProcFetchNum(SettleTextEmpty) == 0) return;
    c.record = RepeatChar(6, '0') + "F" + RepeatChar(8, '0') + "55";
    ProcStoreNum(2, SettleFlag);
}

void SettleDetailOp(Call& c) {
    std::string scratch = "000";
    const std::string& reply = c.reply;
    // Unrelated to the too-wide check above: when set, it makes the purchase-card block go on the
    // strength of the reply alone.
    bool wide = false;
    // Scratch ends as the reply's third FS-separated field: "A", "B", "123", "Z" gives "123". With
    // fewer separators it is all that follows the last one, and with none it stays "000".
    const int32_t first = FindText(reply, kFsText);
    if (first > 0) {
        scratch = MidTextFrom(reply, first + 1);
        const int32_t second = FindText(scratch, kFsText);
        if (second > 0) {
            const std::string f2 = LeftText(scratch, second - 1);
            if (TextLength(f2) >= 28 && c.merchant == 0 && MidText(f2, 29, 1) != " ") wide = true;
            scratch = MidTextFrom(scratch, second + 1);
            const int32_t third = FindText(scratch, kFsText);
            if (third > 0) scratch = LeftText(scratch, third - 1);
        }
    }
    std::string entry = "2";
    if (c.cardParse != 0) entry = ProcFetchNum(Track1Present) != 0 ? "4" : "3";
    // Items 1-9.
    const std::string status = ProcFetch(TxnStatus);
    std::string statusLetter;
    if (c.industry == Industry::Hotel || c.industry == Industry::MailOrder) {
        std::string a, b, d;
        SplitTildeText(a, b, d);
        statusLetter = b != d ? "C" : "A";
    } else {
        statusLetter = LeftText(status, 1);
    }
    // The zeros guarantee that places 15-22 exist: an empty reply gives eight zeros.
    const std::string padded = reply + RepeatChar(25, '0');
    c.record += FormatSignedNum(ProcFetchNum(SettleRecordNo), 6) + "F" + MidText(padded, 15, 8) +
                c.code + statusLetter + "0" + entry + ProcFetch(CardRouting) + kFsText +
                ProcFetch(SettleExpiry) + GetField(ProcFetchNum(AmountField)) + kFsText;
    if (c.purchase) c.work = "013" + LeftIn(c.e02, 16) + ProcFetch(AddendumSetupText) + kFsText;
    // Industry data and indicator.
    std::string ch;
    std::string d = c.e02;
    switch (c.industry) {
        case Industry::Cruise:
        case Industry::Hotel:
            ch = "3";
            // SummaryCme and SummaryCME differ only in case but are separate values: the first
            // gives one character, the second the extra charges.
            d = ZeroPadText(c.e02, 6) + "01" + ProcFetch(SummaryStartDate) +
                ProcFetch(SummaryEndDate) + "1" + RightText(ProcFetch(SummaryCme), 1) +
                RepeatChar(5, '0') +
                hostrec::AmountText(kLodgingCharge, FormatAmountText2(ProcFetch(SummaryCME)));
            break;
        case Industry::Restaurant:
            ch = "2";
            d = ProcFetch(SequenceNumber) + "02" +
                hostrec::AmountText(kDetailSecond, ProcFetch(TxnAmount2)) +
                ZeroPadText(GetFieldClean(0), 8);
            break;
        case Industry::AutoRental: {
            ch = "5";
            // With six-character dates the places are 1-8 charge, 9-16 reference, 37-42 start
            // date, 69-74 end date and 101-106 zeros. The blanks between, 17-36, 43-68 and 75-100,
            // are filled below, so a changed width here moves the later places.
            d = hostrec::AmountText(kRentalCharge, ProcFetch(SummaryCME)) + ZeroPadText(c.e02, 8) +
                SpaceText(20) + ProcFetch(SummaryStartDate) + SpaceText(26) +
                ProcFetch(SummaryEndDate) + SpaceText(26) + RepeatChar(6, '0');
            auto put = [&d](int32_t at, int32_t width, const std::string& text) {
                SetMidText(d, at, width, LeftIn(text, width));
            };
            put(17, 18, TagValueOrDefault("CMd", ""));
            put(35, 2, TagValueOrDefault("CMe", ""));
            hostrec::PlaceAmount(d, kPickUpTime, TagValueOrDefault("CMg", ""));
            put(49, 18, TagValueOrDefault("CMh", ""));
            // Tag case matters: "CMe" fills 35-36 and "cme" 67-68.
            put(67, 2, TagValueOrDefault("cme", ""));
            hostrec::PlaceAmount(d, kReturnTime, TagValueOrDefault("cmg", ""));
            put(81, 20, ProcFetch(SummaryCustomer));
            break;
        }
        default:
            if (c.industry == Industry::MailOrder && !c.purchase) {
                ch = "7";
                d = LeftIn(c.e02, 9) + "1" + kFsText;
            } else {
                ch = "4";
                if (ProcFetch(CardName) == "COMMERCIAL CREDIT") {
                    ProcStore("PL", CardTypeCode);
                    // The record below takes the card type from the call, so storing the slot
                    // alone would not change this detail.
                    c.cardType = "PL";
                    const std::string tt = TagValueOrDefault("TTc", "09900");
                    const std::string dn = TagValueOrDefault("DNc", "0046");
                    const std::string in = TagValueOrDefault("INc", "");
                    // Always 26 characters when the padded values fit, as many as the zeros in the
                    // other branch. The defaults give "CF09900 0046 00000000" and five spaces; an
                    // "INc" of "123" is filled on the right to "12300000".
                    d = "CF" + ZeroPadText(tt, 5) + " " + ZeroPadText(dn, 4) + " " +
                        LeftText(in + RepeatChar(8, '0'), 8) + SpaceText(5);
                    // Replaces the "013" text that a purchase put into work above.
                    c.work = "TTcDNcINc";
                } else {
                    d = RepeatChar(26, '0') + kFsText;
                }
            }
            break;
    }
    std::string industryPart = "00" + ch + d;
    if (wide || (ProcFetchNum(PurchaseCardLevel) != 0 && ProcFetchNum(PurchaseCardFlag) != 0)) {
        // Places: 1-17 customer, 18 tax indicator, 19-26 blank, 27-35 zip, 36-44 tax.
        std::string block = SpaceText(44);
        std::string customer = TrimRightText(TagValueOrDefault("CMW", ""));
        if (customer.empty()) customer = RepeatChar(17, '0');
        SetMidText(block, 1, 17, LeftIn(customer, 17));
        const std::string taxText = ProcFetch(SummaryTax);
        const std::string tax = taxText.empty() ? FormatAmountText2("000") : taxText;
        // Tests the stored text, not the substituted one, so a missing tax gives "0" while an
        // entered zero gives "2" and any other amount "1".
        SetMidText(block, 18, 1, taxText.empty() ? "0" : (AmountSign(taxText) != 0 ? "1" : "2"));
        SetMidText(block, 27, 9, LeftIn(ProcFetch(SummaryZip), 9));
        hostrec::PlaceAmount(block, kDetailTax, tax);
        industryPart += block;
    }
    // Items 10-15.
    const std::string cash = ProcFetch(CashbackAmount);
    Text time = ProcFetch(TxnTime);
    // Ends as six characters: blanks for a return, "123" as "000123", and longer text cut to its
    // first six.
    std::string approval = ProcFetch(StoredApprovalText);
    if (c.type == TxnKind::Return)
        approval = SpaceText(6);
    else if (TextLength(approval) < 6)
        approval = ZeroPadText(approval, 6);
    else
        approval = LeftText(approval, 6);
    // Must come last, after the switch may have changed the card type. Zero cash back leaves its
    // field empty, but its separators stay so later fields keep their order.
    c.record += kFsText + kFsText + (AmountSign(cash) == 0 ? std::string() : cash) + kFsText +
                DateDigits(ProcFetch(TxnDate)) + CompactTime(time) + approval + c.cardType +
                scratch + kFsText + kFsText + industryPart + std::string(1, kRs);
}

}  // namespace proc75
}  // namespace nvx
