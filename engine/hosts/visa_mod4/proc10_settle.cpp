// Module 4's batch upload: the industry record an authorization carries
// (`ExchangePreparation`, 31), the batch header (`SettlementStart`, 5), one
// detail per stored transaction (`SettlementRecord`, 18) and the trailer
// (`SettlementBlockEnd`, 19), in one of two formats. The field-separated
// format packs FS-separated details behind a four-character bit-flag prefix
// into blocks; the capture format (tax flag or purchase-card level) sends a
// fixed main record of 112 characters per transaction with its addendum
// records queued behind it, and one record per purchase-card line item.
#include <cstdint>
#include <string>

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
#include "core/small_helpers.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/record_fields.h"
#include "hosts/visa_mod4/proc10.h"

namespace nvx::mod4 {

namespace {

using hostrec::LeftIn;
using hostrec::PlaceAt;

// Text form of the separator, for searching replies and joining fields.
const std::string kFsText(1, kFs);
// Closes each record in the addenda text that MainRecord stores in SendQueue, so records of
// different lengths can be told apart there.
constexpr char kAddendumEnd = '\xff';
// Block size that HeaderOp starts from. The capture format replaces it with the header's own
// length, and a non-blank addendum setup text replaces either with 10.
constexpr int32_t kFieldSepBlock = 500;
constexpr int32_t kMainRecordLength = 112;
// Longest piece of the signature text in one S01 record, whose length field has three digits.
constexpr int32_t kSignaturePiece = 230;
// Message numbers whose texts the batch records carry.
constexpr int32_t MsgRoomWord = 413;
// Sent for a restaurant transaction of entry 3 when the room word occurs in the reply after its
// third FS; otherwise MsgStayText is sent.
constexpr int32_t MsgNoShowText = 401;
constexpr int32_t MsgStayText = 409;
// The texts of this number and the next are tag lists, expanded by TaggedFields into the VP2 and
// MP1 addenda.
constexpr int32_t MsgVp2Tags = 504;
constexpr int32_t MsgMp1Tags = 509;

// The capture format's main record: the amount with the cash back, and a
// debit's cash back.
constexpr hostrec::AmountField kCaptureAmount{"4", "capture main record",
                                              "amount with cash back (6-13)", 8, 6};
constexpr hostrec::AmountField kCaptureCashback{"4", "capture main record (debit)",
                                                "cash back (99-103)", 5, 99};

// What the main record of a capture-format transaction leaves for the
// line-item records that follow it.
struct LineItems {
    // Line items written so far for the current main record. LineItemRecord raises it before use,
    // so the first item is 1.
    int32_t counter = 0;
    // Line items expected, read from the request. The item whose counter equals it carries the
    // last-item mark in a VP3 record.
    int32_t count = 0;
    // The main record's four-digit number, repeated in its addenda and line items to tie them
    // together.
    Text recordNo;
    int32_t entry = 0;
    void reset() { *this = LineItems{}; }
};
// Kept between calls: MainRecord fills it and the LineItemRecord calls that follow read it, so a
// transaction's main record must be built before its line items.
LineItems gLines;
void ResetLines() { gLines.reset(); }
// This state outlives a single call, so it joins the engine's reset; otherwise counters could
// carry over from an earlier run.
NVX_REGISTER_RESET(ResetLines);

Text Number(int32_t n) { return TrimLeftText(NumToText(n)); }
Text Trimmed(const Text& t) { return TrimLeftText(TrimRightText(t)); }

// Turns a zero cash back into an empty text, so that callers can test empty() to learn whether
// there is one.
Text ExtraB() {
    const Text b = ProcFetch(CashbackAmount);
    return AmountSign(b) == 0 ? Text() : b;
}

// Header, details, trailer and the amount checks all choose their format here. The answer has to
// stay the same for a whole batch, or its records would mix two layouts.
bool CaptureFormat(const Call& c) { return c.taxFlag || c.level != 0; }

// ---- Operation `ExchangePreparation` (31): the industry record ----------------------------------

Text IndustryRecord(const Call& c) {
    const bool cn = c.txnCode == "CN";
    if (c.industry == Industry::MailOrder) {
        // 35 characters in all: 3 of prefix and 32 blanks to fill. The last six, from 30, hold the
        // constant end.
        Text r = "361" + SpaceText(32);
        Text phone = ProcFetch(MerchantPhone);
        PlaceAt(r, 4, StripToDigits(phone), 10);
        PlaceAt(r, 14, ProcFetch(SummaryE02), 15);
        const Text stored = ProcFetch(StoredApprovalText);
        // The seventh character of the approval text is copied only while SettleFlag is set.
        // Otherwise position 29 stays blank.
        if (ProcFetchNum(SettleFlag) != 0 && TextLength(stored) > 6) PlaceAt(r, 29, MidText(stored, 7, 1), 1);
        PlaceAt(r, 30, "20000Y", 6);
        return r;
    }
    if (c.industry == Industry::Cruise || c.industry == Industry::Hotel) {
        // 78 characters, the same width to which FieldSeparatedDetail pads this record for a
        // hotel.
        Text r = "20" + SpaceText(76);
        PlaceAt(r, 3, ProcFetch(SummaryE02), 12);
        PlaceAt(r, 15, TagValueOrDefault("CmR", ""), 6);
        PlaceAt(r, 21, TagValueOrDefault("cmR", ""), 9);
        // Position 30 stays blank for entries other than 3.
        if (c.entry == 3) PlaceAt(r, 30, cn ? "2" : "1", 1);
        PlaceAt(r, 31, ProcFetch(SummaryAmount1), 4);
        PlaceAt(r, 35, ProcFetch(SummaryAmount2), 4);
        // Divided by 100 first because only four places are available: 12500 goes in as 125.
        PlaceAt(r, 39, FormatSignedAmount(DivNumText(ProcFetch(SummaryCmr), 100), 4), 4);
        PlaceAt(r, 43, ProcFetch(CardholderName), 26);
        PlaceAt(r, 69, ProcFetch(SummaryTotal), 2);
        PlaceAt(r, 71, ProcFetch(SummaryRateLetter), 1);
        PlaceAt(r, 72, ProcFetch(SummaryCme), 6);
        PlaceAt(r, 78, cn && c.entry == 0 ? "1" : "0", 1);
        return r;
    }
    if (c.industry == Industry::AutoRental) {
        // 108 characters. Positions that no condition fills, such as 51-58 when the entry is not
        // 3, remain blank and keep later fields in place.
        Text r = "35" + SpaceText(106);
        PlaceAt(r, 3, TagValueOrDefault("CMd", ""), 18);
        PlaceAt(r, 21, TagValueOrDefault("CMe", ""), 2);
        PlaceAt(r, 23, FormatSignedAmount(TagValueOrDefault("CMg", ""), 4), 4);
        PlaceAt(r, 27, TagValueOrDefault("CMh", ""), 18);
        PlaceAt(r, 45, TagValueOrDefault("cme", ""), 2);
        PlaceAt(r, 47, FormatSignedAmount(TagValueOrDefault("cmg", ""), 4), 4);
        if (c.entry == 3) PlaceAt(r, 51, FormatSignedAmount(ProcFetch(SummaryCME), 8), 8);
        PlaceAt(r, 59, ProcFetch(SummaryCustomer), 20);
        PlaceAt(r, 79, ProcFetch(SummaryE02), 12);
        PlaceAt(r, 91, ProcFetch(SummaryAmount1), 4);
        PlaceAt(r, 95, ProcFetch(SummaryAmount2), 4);
        PlaceAt(r, 99, ProcFetch(SummaryTotal), 2);
        PlaceAt(r, 101, ProcFetch(SummaryCme), 6);
        if (cn && c.entry == 0) PlaceAt(r, 107, "1", 1);
        return r;
    }
    // Other industries have no record layout here and get the stored text back unchanged.
    return ProcFetch(SummaryZip);
}

// ---- Operation `SettlementStart` (5): the batch header ------------------------------------------

void HeaderOp(Call& c) {
    // The checks come before any store, so a refused batch leaves c.record, c.result and the block
    // size as they were.
    const bool capture = CaptureFormat(c);
    const Text count = ProcFetch(TotalsCount), total = AbsNumText(ProcFetch(BatchTotalAmount));
    // The trailer has three places for the count (four and eight for count
    // and total in the capture format): a batch that does not fit is not
    // sent, as the host would get figures that are not the batch's.
    if (capture ? !hostrec::FitsIn(count, 4) || !hostrec::FitsIn(total, 8) : !hostrec::FitsIn(count, 3)) {
        // Without this refusal a field-separated batch of 1200 transactions would be reported as
        // 200, because TrailerOp keeps the last three digits of the count.
        RefuseSettlementFigures("count " + count + (capture ? " or total " + total : Text()) +
                                " wider than the trailer's " + (capture ? "4 and 8" : "3") + " digits");
        return;
    }
    // The capture format's main record holds the amount with its cash back
    // in eight places and a debit's cash back in five: the batch is read
    // ahead, and one amount too wide refuses it before the header goes.
    if (capture) {
        const std::string wide = hostrec::FirstWideBatchAmount(CaptureAmounts());
        if (!wide.empty()) {
            RefuseSettlementFigures(wide);
            return;
        }
    }
    int32_t size = kFieldSepBlock;
    if (capture) {
        const Text setup = KeyedText(4, ProcFetchNum(SettleEntry));
        // The first character of the setup text is dropped and "E" put in its place.
        ProcStore("E" + MidTextFrom(setup, 2), MessageHeader);
        Text now;
        c.record = LeftText(CompactTime(now), 4) + DateWithSlash(TodayDate()) + "98";
        // The header is a block of its own: with a larger block size the
        // first main record took its place in the block and the host never
        // received a header.
        size = TextLength(c.record);
    } else {
        // "@" is character 64, the base value to which FieldSeparatedDetail adds its flags, so
        // this prefix announces no optional field. "98" marks the header as "99" marks the
        // trailer.
        c.record = "@@@@" + kFsText + "98";
    }
    c.result = c.record;
    // With rer "Y" the block size already in the slot stays in force.
    if (c.rer != "Y") {
        // This replaces the size chosen above in both formats.
        if (!Trimmed(ProcFetch(AddendumSetupText)).empty()) size = 10;
        ProcStoreNum(size, SettleBlockSize);
    }
}

// ---- Operation `SettlementBlockEnd` (19): the trailer -------------------------------------------

void TrailerOp(Call& c) {
    const bool capture = CaptureFormat(c);
    // A record number of -1 is a one-time signal to skip the trailer. It is put back to 0, so the
    // next call goes through the normal steps.
    if (ProcFetchNum(SettleRecordNo) == -1) {
        ProcStoreNum(0, SettleRecordNo);
        return;
    }
    // When set, this call writes the trailer itself. When zero, c.record is left as it stands and
    // only its message header is chosen, by format.
    if (ProcFetchNum(SettleTextEmpty) != 0) {
        // Four digits suit the capture trailer. The other format takes the right three, which
        // loses nothing because HeaderOp has refused wider counts.
        const Text count = FormatSignedAmount(ProcFetch(TotalsCount), 4);
        const Text total = AbsNumText(ProcFetch(BatchTotalAmount));
        if (capture)
            c.record = "99" + count + FormatSignedAmount(total, 8);
        else
            c.record = kFsText + "@@A" + Text(1, '\x60') + kFsText + "99" + kFsText + RightText(count, 3) + kFsText + total;
        ProcStore("B.99", MessageHeader);
        // The value is still nonzero, so tests for a running settlement continue to hold after the
        // trailer.
        ProcStoreNum(2, SettleFlag);
        return;
    }
    ProcStore(capture ? "G.96" : "B.95", MessageHeader);
}

// ---- Operation `SettlementRecord` (18): the common steps ----------------------------------------

struct Detail {
    Text date;      // six digits, perhaps with the reply's MMDD
    Text expiry;
    Text remainder;  // the reply after its third FS
    Text derived;    // the reply-derived text
    Text hostCode;
    Text extraB;
    int32_t purchase = 0;  // slot 41
};

// Gathers what both formats need from the slots and the stored reply. It also writes slots:
// PurchaseCardFlag may be raised, and MessageBody receives the final host code.
Detail CommonSteps(const Call& c) {
    Detail d;
    WriteLog("Response:" + c.reply);
    d.purchase = ProcFetchNum(PurchaseCardFlag);
    const int32_t a048 = FindText(c.reply, "A048");
    // "A048" followed by anything but "N" raises the purchase-card flag, in the slot as well as in
    // the local copy.
    if (a048 > 0 && MidText(c.reply, a048 + 4, 1) != "N" && d.purchase == 0) {
        d.purchase = 1;
        ProcStoreNum(1, PurchaseCardFlag);
    }
    d.date = DateDigits(ProcFetch(TxnDate));
    d.expiry = ProcFetch(SettleExpiry);
    // Swaps the two halves of the expiry: "1227" becomes "2712".
    if (c.cardParse != 0) d.expiry = MidText(d.expiry, 3, 2) + LeftText(d.expiry, 2);
    // Clears the local copy only, after the slot was written, so entry 3 builds no purchase-card
    // records while the slot keeps its flag.
    if (c.entry == 3) d.purchase = 0;

    // For the two excluded kinds, remainder and derived stay empty and the date remains the
    // transaction's own.
    if (c.type != TxnKind::GAGroup && c.type != TxnKind::Return) {
        int32_t at = 0;
        int32_t fs[3] = {0, 0, 0};
        // Finds the first three separators. A missing one ends the search and leaves zeros, so
        // fs[2] > 0 proves that all three exist.
        for (int32_t i = 0; i < 3; ++i) {
            at = FindTextFrom(at + 1, c.reply, kFsText);
            if (at == 0) break;
            fs[i] = at;
        }
        if (fs[2] > 0) {
            const Text third = MidText(c.reply, fs[1] + 1, fs[2] - fs[1] - 1);
            // A four-character third field replaces month and day and keeps the year: "0314" over
            // "031325" gives "031425".
            if (TextLength(third) == 4) d.date = third + MidTextFrom(d.date, 5);
            d.remainder = MidTextFrom(c.reply, fs[2] + 1);
        }
        if (TextLength(c.reply) > 16) {
            const int32_t p = FindText(d.remainder, kFsText);
            d.derived = MidTextFrom(MidTextFrom(c.reply, 17), p + 1);
        }
    }
    Text typeLetter = ProcFetch(SummaryType);
    if (c.taxFlag || c.level != 0 || c.industry == Industry::MailOrder) typeLetter = " ";
    // A blank instead of an empty text keeps the one-character place in the derived text filled.
    if (typeLetter == "R" || typeLetter.empty()) typeLetter = " ";
    Text codeLetter = TagValueOrDefault("CmP", "") == "Y" ? "3" : "4";
    // Tests the letter set just before, so it must follow it: "3" becomes "5" and "4" becomes "6".
    // Mail order and retail then overwrite the letter outright.
    if (c.industry == Industry::AutoRental) codeLetter = codeLetter == "3" ? "5" : "6";
    if (c.industry == Industry::MailOrder) codeLetter = "7";
    if (c.industry == Industry::Retail) codeLetter = "A";
    // Both forms come to 49 characters: 23 from the reply plus 26, either blanks or 1 + 1 + 12 +
    // 12. A shorter text is dropped, and the later empty() tests then leave out the parts built on
    // it.
    if (TextLength(d.derived) >= 50) {
        const Text head = MidText(d.derived, 2, 23);
        d.derived = c.entry == 1 ? head + SpaceText(26)
                                 : head + LeftText(typeLetter, 1) + codeLetter +
                                       FormatSignedAmount(ProcFetch(StoredSecondValue), 12) +
                                       FormatSignedAmount(ProcFetch(StoredPreviousTotal), 12);
    } else {
        d.derived.clear();
    }

    d.extraB = ExtraB();
    d.hostCode = c.hostCode;
    // Runs before the mail-order step: a debit with cash back has already moved from "11" to "13",
    // which that step no longer matches.
    if (c.paymentKind == Payment::Debit && !d.extraB.empty()) {
        if (d.hostCode == "11") d.hostCode = "13";
        if (d.hostCode == "21") d.hostCode = "23";
    }
    if (c.industry == Industry::MailOrder) {
        if (d.hostCode == "11") d.hostCode = "12";
        if (d.hostCode == "21") d.hostCode = "22";
    }
    ProcStore(d.hostCode, MessageBody);
    return d;
}

// The capture format passes false and gets "2" for any entry when rer is "Y"; the field-separated
// format passes true and gets it for entries 0 and 1 only. Otherwise the setup text's last
// character is used, "05" giving "5", or "1" when the text is shorter than two.
Text TailDigit(const Call& c, bool class2Group) {
    const Text addendum = ProcFetch(AddendumSetupText);
    if (c.rer == "Y" && (!class2Group || c.entry == 0 || c.entry == 1)) return "2";
    if (TextLength(addendum) < 2) return "1";
    return RightText(addendum, 1);
}

// ---- The field-separated detail ------------------------------------------------------------------

void FieldSeparatedDetail(Call& c, const Detail& d) {
    // Appends one detail to the block. The four prefix numbers tell the host which optional fields
    // follow, so whoever adds or removes a field in the body must change the matching number too.
    const Text option = c.option;
    const Text addendum = Trimmed(ProcFetch(AddendumSetupText));
    const int32_t amountField = ProcFetchNum(AmountField);
    // Both values share 98. Adding 8 and 4 goes with card and expiry as two separate fields,
    // adding 16 with the single card field that a parsed card or a debit sends.
    int32_t p1 = c.paymentKind != Payment::Debit && c.cardParse == 0 ? 110 : 114;
    // The 4 added to p3 goes with the approval code, which returns lack. The 16 added to p4 goes
    // with the closing "93" or "91" field of cruise and hotel.
    int32_t p2 = 64, p3 = 66 + (c.type != TxnKind::Return ? 4 : 0),
            p4 = (c.industry == Industry::Cruise || c.industry == Industry::Hotel ? 80 : 64);
    // Matches the "9" and sequence number that the closing part adds for a debit.
    if (c.paymentKind == Payment::Debit) p4 += 1;

    Text card;
    if (c.paymentKind == Payment::Debit) {
        // Without an expiry field, marked by -1, the request field two places after the account
        // goes in as it is.
        card = ProcFetchNum(ExpiryField) != -1 ? ProcFetch(CardRouting) + "=" + d.expiry
                                                 : GetField(ProcFetchNum(AccountField) + 2);
    } else {
        card = ProcFetch(CardRouting) + (c.cardParse != 0 ? "=" : kFsText) + d.expiry;
    }
    Text body = kFsText + d.hostCode + kFsText + ProcFetch(RequestTotal) + kFsText + card + kFsText + LeftText(d.date, 4);

    if (c.industry == Industry::Restaurant) {
        // -1 means that the request has no second amount, so neither the field nor its flag is
        // added.
        if (ProcFetchNum(Amount2Field) != -1) {
            if (c.entry == 3) {
                // The extra emptiness test keeps an empty room word from counting as found.
                body += kFsText + MessageText(FindText(d.remainder, MessageText(MsgRoomWord)) > 0 &&
                                                      !MessageText(MsgRoomWord).empty()
                                                  ? MsgNoShowText
                                                  : MsgStayText);
                p1 += 1;
            }
            Text second = ProcFetch(TxnAmount2);
            // At least three digits are sent: "5" becomes "005".
            if (TextLength(second) < 3) second = ZeroPadText(second, 3);
            body += kFsText + second;
            p2 += 32;
        }
        // The three optional restaurant fields add 32, 16 and 8 to p2, so with all of them present
        // it is 64 + 56 = 120.
        const Text cms = TagValueOrDefault("CMS", "");
        if (!cms.empty()) {
            body += kFsText + LeftText(cms, 3);
            p2 += 16;
        }
        const Text cmt = TagValueOrDefault("CMT", "");
        if (!cmt.empty()) {
            body += kFsText + LeftText(cmt, 10);
            p2 += 8;
        }
    }

    // The field count test makes sure that field amountField + 5 exists before it is read.
    if ((c.industry == Industry::Cruise || c.industry == Industry::Hotel) &&
        MidText(option, 5, 1) == "N" && ProcFetchNum(FieldCount) > amountField + 4) {
        body += kFsText + LeftText(ProcFetch(SummaryAmount1), 4) + kFsText + LeftText(GetField(amountField + 5), 1) +
                kFsText + RightText(GetField(amountField + 1), 4) + kFsText + LeftText(ProcFetch(SummaryAmount2), 4);
        // p2 is still 64 here, since only restaurants change it above. 71 adds 4, 2 and 1, and
        // with the 16 in p3 that makes four flags for the four fields just added.
        p2 = 71;
        p3 += 16;
    }

    const bool groupClass = c.industry == Industry::MailOrder || c.industry == Industry::Hotel ||
                            c.industry == Industry::AutoRental ||
                            (c.industry == Industry::Retail && c.cardParse == 0 && c.entry == 0);
    // Excludes the hotel block above through the fifth option character. One separator and one
    // flag cover the whole group, whose parts follow each other, each beginning with "S".
    if (MidText(option, 5, 1) != "N" && groupClass && (!d.derived.empty() || !ProcFetch(SummaryZip).empty())) {
        body += kFsText;
        p3 += 8;
        if (!d.derived.empty()) body += "S" + d.derived;
        const Text afterThird = LeftText(d.remainder, 1);
        // Goes on only if the reply's field after the third separator has content.
        if (c.industry == Industry::MailOrder && !afterThird.empty() && afterThird != kFsText) {
            Text phone = ProcFetch(MerchantPhone);
            // Short numbers are filled with zeros on the right: "5551234" becomes "5551234000".
            const Text digits = LeftText(Trimmed(StripToDigits(phone)) + RepeatChar(10, '0'), 10);
            Text mark = TrimLeftText(MidText(c.reply, 17, 1));
            if (mark.empty()) mark = "U";
            // After "S0" this has the 35-character mail-order layout of IndustryRecord, but is
            // built anew because the third digit, the phone padding and the mark follow other
            // rules here.
            body += "S036" + TailDigit(c, true) + digits + LeftIn(Trimmed(ProcFetch(SummaryE02)), 15) + mark + "2" +
                    "0000" + "Y";
        }
        if (c.industry == Industry::Hotel) body += "S0" + LeftIn(IndustryRecord(c), 78);
        if (c.industry == Industry::MailOrder && (c.entry == 0 || c.entry == 1) &&
            !addendum.empty() && c.rer != "Y")
            body += "S050" + addendum + (addendum == "00" ? "1" : "0");
    }
    if (c.type != TxnKind::Return) body += kFsText + LeftText(ProcFetch(StoredApprovalText), 6);
    // A debit gets a second group of four characters between the prefix and its first field.
    if (c.paymentKind == Payment::Debit) body = "T@@@" + body;

    Text closing = kFsText + Number(ProcFetchNum(SettleRecordNo));
    if (c.paymentKind == Payment::Debit)
        closing += kFsText + "9" + kFsText + ProcFetch(SequenceNumber);
    if (c.industry == Industry::Cruise || c.industry == Industry::Hotel)
        closing += kFsText +
                   (c.industry == Industry::Cruise || ProcFetch(IndustryType) == "S" ? "93" : "91");

    // Built last, when every flag is known. A retail sale with a parsed card, not a debit, gives
    // 114, 64, 70, 64, which is "r@F@".
    const Text prefix = Text(1, static_cast<char>(p1)) + Text(1, static_cast<char>(p2)) +
                        Text(1, static_cast<char>(p3)) + Text(1, static_cast<char>(p4));
    // Appended, because one block holds several details; MainRecord replaces c.record instead.
    c.record += kFsText + prefix + body + closing;
    ProcStoreNum(ProcFetchNum(BlockSignal) + 1, BlockSignal);
}

// ---- The capture format ---------------------------------------------------------------------------

// The purchase card of the capture format: not a debit, a purchase-card
// level and the purchase-card flag.
bool PurchaseCard(const Call& c, const Detail& d) {
    return c.paymentKind != Payment::Debit && c.level != 0 && d.purchase != 0;
}

// 26 characters: 10 for the phone, 15 for the next text and one mark, "U" when the approval text
// has no seventh character or a blank one.
Text MerchantBlock() {
    Text b = SpaceText(26);
    Text phone = ProcFetch(MerchantPhone);
    PlaceAt(b, 1, TrimLeftText(StripToDigits(phone)), 10);
    PlaceAt(b, 11, ProcFetch(SummaryE02), 15);
    const Text seventh = MidText(ProcFetch(StoredApprovalText), 7, 1);
    PlaceAt(b, 26, seventh.empty() || seventh == " " ? Text("U") : seventh, 1);
    return b;
}

// 43 characters: 26 opening with "1", then 17 that fall back to SummaryE02 when the tag is absent.
Text Vp1Block() {
    Text b = SpaceText(43);
    PlaceAt(b, 1, "1" + TagValueOrDefault("cmt", ""), 26);
    PlaceAt(b, 27, TagValueOrDefault("CMW", ProcFetch(SummaryE02)), 17);
    return b;
}

Text TaggedFields(int32_t message, int32_t mode) {
    Text tags = MessageText(message);
    Text out;
    AppendTagFields(tags, out, mode);
    return out;
}

Text TaxIndicator() {
    // The lookup replaces the tag list with the value found, so the sign test below reads the tax
    // amount. Both 0 and -1 count as not found.
    Text tags = "CMxCMX";
    const int32_t found = FindTagValue(tags);
    return found != 0 && found != -1 && AmountSign(tags) > 0 ? "Y" : "N";
}

Text Mp1Block(const Call& c) {
    Text b = TaggedFields(MsgMp1Tags, c.entry);
    PlaceAt(b, 46, LeftText(c.option, 4), 4);
    PlaceAt(b, 50, ProcFetch(MerchantZip), 10);
    // These are digits six to nine of the postal code placed just before; a filler of "9999" is
    // blanked, so "123459999" leaves "12345".
    if (MidText(b, 55, 4) == "9999") PlaceAt(b, 55, SpaceText(4), 4);
    PlaceAt(b, 69, ProcFetch(MerchantMode), 15);
    PlaceAt(b, 84, ProcFetch(MerchantState), 3);
    return b;
}

// Fills fixed positions over blanks, so a field left out stays blank and moves nothing. The record
// count at 110 goes in last, once addenda and line items are known.
void MainRecord(Call& c, const Detail& d) {
    const bool purchase = PurchaseCard(c, d);
    // Cleared for each transaction, so that one without purchase-card data cannot inherit the
    // previous one's line items.
    gLines.counter = 0;
    gLines.entry = c.entry;
    gLines.count = 0;
    if (purchase) {
        const int32_t fields = (c.type == TxnKind::Completion || c.type == TxnKind::GAGroup ||
                                c.type == TxnKind::Return)
                                   ? 19
                                   : ProcFetchNum(FieldCount);
        // The number of line items stands two fields before the end of the request: field 17 where
        // 19 fields are assumed.
        gLines.count = TextToNum(GetField(fields - 2));
    }
    gLines.recordNo = FormatSignedNum(ProcFetchNum(SettleRecordNo), 4);
    const Text& no = gLines.recordNo;

    Text m = SpaceText(kMainRecordLength);
    PlaceAt(m, 1, "001");
    PlaceAt(m, 4, LeftIn(d.hostCode, 2), 2);
    // Uses the same field description and sum as CaptureAmounts, so what HeaderOp checked ahead is
    // what is written here.
    hostrec::PlaceAmount(m, kCaptureAmount, AddNumText(ProcFetch(TxnAmount), d.extraB));
    PlaceAt(m, 14, LeftIn(ProcFetch(CardRouting), 19), 19);
    PlaceAt(m, 33, LeftIn(d.expiry, 4), 4);
    PlaceAt(m, 37, LeftIn(d.date, 6), 6);
    Text time = ProcFetch(TxnTime);
    PlaceAt(m, 43, LeftIn(CompactTime(time), 6), 6);
    PlaceAt(m, 49, LeftIn(ProcFetch(SequenceNumber), 6), 6);
    if (c.type != TxnKind::Return) PlaceAt(m, 74, LeftIn(ProcFetch(StoredApprovalText), 6), 6);
    PlaceAt(m, 82, no, 4);
    PlaceAt(m, 96, "00");
    PlaceAt(m, 98, "0");
    // Default for the cash back at 99-103. A debit with cash back overwrites it, and a debit also
    // turns the "0" before it into "9".
    PlaceAt(m, 99, "00000");
    PlaceAt(m, 112, c.cardParse != 0 ? "N" : "Y");

    // The addenda, each counted as it is built: the count the host gets is
    // the number of records that follow the main record.
    Text addenda;
    int32_t count = 0;
    auto add = [&](const Text& record, const char* label) {
        addenda += record + Text(1, kAddendumEnd);
        ++count;
        WriteLog("RC = " + Number(count) + label);
    };
    const Text sig = ProcFetch(ReceiptBlock);
    if (TextLength(sig) > 10) {
        const int32_t len = TextLength(sig);
        // As many pieces as the block figure says: 460 characters are two.
        const int32_t figure = (len + kSignaturePiece - 1) / kSignaturePiece;
        // For 461 characters the pieces start at 1, 231 and 461, the last holding one character,
        // and the figure is (461 + 229) / 230 = 3.
        for (int32_t at = 1; at <= len; at += kSignaturePiece) {
            const Text piece = MidText(sig, at, kSignaturePiece);
            add("S01" + no + "0" + Number(ProcFetchNum(SerDevType)) + "00" + FormatSignedNum(figure, 2) +
                    FormatSignedNum(TextLength(piece), 3) + piece,
                " : sig record");
        }
    }
    // Derived is either empty or 49 characters here, so this addendum carries its last 46.
    if (c.entry == 0 && !d.derived.empty()) add("C01" + no + MidTextFrom(d.derived, 4), " : C01");

    if (c.paymentKind == Payment::Debit) {
        PlaceAt(m, 98, "9");
        PlaceAt(m, 104, LeftIn(ProcFetch(SequenceNumber), 6), 6);
        if (!d.extraB.empty()) hostrec::PlaceAmount(m, kCaptureCashback, d.extraB);
    } else {
        const Text addendum = Trimmed(ProcFetch(AddendumSetupText));
        const bool d01 = c.industry == Industry::MailOrder && c.type != TxnKind::Return &&
                         (c.entry == 0 || c.entry == 1);
        if (d01) {
            add("D01" + no + TailDigit(c, false) + MerchantBlock() + "2" + "0000" + "Y", " : D01");
            if (!addendum.empty() && c.rer != "Y") add("AT1" + no + addendum + (addendum == "00" ? "1" : "0"), " : T50");
        }
        const int32_t a048 = FindText(c.reply, "A048");
        // Looked at again because PurchaseCard also demands a level: a reply with this mark but
        // level 0 gets VP1 without VP2.
        const bool a048Flag = a048 > 0 && MidText(c.reply, a048 + 4, 1) != "N";
        if (c.entry == 0 && (purchase || a048Flag)) {
            const Text tax = ProcFetch(SummaryTax);
            add("VP1" + no + FormatSignedAmount(NormalizeAmount(tax), 12) + (tax.empty() ? "0" : "1") + Vp1Block(),
                " : VP1");
        }
        if (c.entry == 0 && purchase) add("VP2" + no + TaggedFields(MsgVp2Tags, c.entry), " : VP2");
        // The number at the end counts this record too: three line items give "04", and
        // LineItemRecord numbers them 02 to 04.
        if (c.entry == 1 && d.purchase != 0)
            add("MP1" + no + Mp1Block(c) + TaxIndicator() + FormatSignedNum(gLines.count + 1, 2), " : MP1");
    }
    // The line items follow as records of their own.
    if (purchase && (c.entry == 0 || c.entry == 1)) {
        // Line items are not in the addenda text but do follow the main record. C01, VP1 and VP2
        // with two items make a count of 5.
        count += gLines.count;
        WriteLog("RC = " + Number(count) + " : line items");
    }
    if (!hostrec::FitsIn(Number(count), 2)) WriteLog("Settlement record: record count " + Number(count) + " wider than 2");
    PlaceAt(m, 110, FormatSignedNum(count, 2), 2);
    c.record = m;
    // Stored even when empty, so that no addenda of an earlier transaction stay queued behind this
    // record.
    ProcStore(addenda, SendQueue);
}

// Builds one item per call from the state MainRecord left. For entries other than 0 and 1 the
// incoming record is kept, apart from its number at 4-7.
void LineItemRecord(Call& c) {
    ++gLines.counter;
    Text list;
    Text l;
    AppendTagFields(list, l, gLines.entry);
    Text r = c.record;
    if (gLines.entry == 0) {
        Text product;
        // Characters 51-62 times 75-86, plus 87-98, less 103-114: a product of 600 with 48 and 50
        // gives 598.
        MultiplyRoundText(product, MidText(l, 51, 12), MidText(l, 75, 12));
        const Text total = SubNumText(AddNumText(product, MidText(l, 87, 12)), MidText(l, 103, 12));
        // The seven-digit counter fills 4-10, but the record number later overwrites 4-7. Item 2
        // of record 15 thus starts "VP30015002", leaving three digits for the item. The final
        // character is "1" on the last item.
        r = "VP3" + FormatSignedNum(gLines.counter, 7) + l + FormatSignedAmount(AbsNumText(total), 12) +
            (gLines.counter == gLines.count ? "1" : "0");
    } else if (gLines.entry == 1) {
        Text amount = MidText(l, 65, 9);
        Text flag = "Y";
        // A zero amount goes out as nine blanks with the flag "N" before them.
        if (TextToNum(amount) == 0) {
            amount = SpaceText(9);
            flag = "N";
        }
        // The four blanks hold the place of the record number. The amount's nine characters are
        // taken out of the tag text and put back behind the flag, and the rest continues from
        // character 74.
        r = "MP2" + SpaceText(4) + LeftText(l, 64) + flag + LeftIn(amount, 9) +
            (ProcFetchNum(Option11Flag) != 0 ? "Y" : "N") + MidTextFrom(l, 74) + FormatSignedNum(gLines.counter + 1, 2);
    }
    PlaceAt(r, 4, gLines.recordNo, 4);
    c.record = r;
}

void DetailOp(Call& c) {
    // Line items leave before CommonSteps, so they change neither the purchase-card flag nor the
    // host code set for their transaction.
    if (LeftText(c.txnCode, 1) == "P") {
        // Line items have records of their own only in the capture format;
        // the field-separated details carry none.
        if (CaptureFormat(c)) LineItemRecord(c);
        return;
    }
    const Detail d = CommonSteps(c);
    if (CaptureFormat(c))
        MainRecord(c, d);
    else
        FieldSeparatedDetail(c, d);
}

}  // namespace

// Shared by the check of a whole batch and that of a single request. The functions read the slots
// when called, so one list serves each transaction loaded in turn; an empty text means that the
// record has no such amount.
std::vector<hostrec::RecordAmount> CaptureAmounts() {
    // A line item's record carries no amount of the main record.
    auto item = [] { return LeftText(ProcFetch(RequestText), 1) == "P"; };
    return {{kCaptureAmount,
             [item] { return item() ? Text() : AddNumText(ProcFetch(TxnAmount), ExtraB()); }},
            {kCaptureCashback, [item] {
                 // Only a debit's main record has the five cash-back places, so other payments are
                 // not held to that width.
                 return item() || ProcFetchNum(PaymentType) != Payment::Debit ? Text() : ExtraB();
             }}};
}

// An empty answer means no refusal. The field-separated format gets it at once, as its request
// total has no fixed width.
std::string UnsettleableCaptureRefusal(const Call& c) {
    return CaptureFormat(c) ? hostrec::UnsettleableRequestRefusal(CaptureAmounts()) : std::string();
}

void IndustryRecordOp(Call& c) {
    // Other industries are left out because IndustryRecord would only hand back the text already
    // in SummaryZip.
    if (c.industry == Industry::MailOrder || c.industry == Industry::Cruise ||
        c.industry == Industry::Hotel || c.industry == Industry::AutoRental)
        ProcStore(IndustryRecord(c), SummaryZip);
}

// Operations other than these three leave the call untouched.
void BatchOp(Call& c) {
    switch (c.op) {
        case ModuleOp::SettlementStart:
            HeaderOp(c);
            break;
        case ModuleOp::SettlementRecord:
            DetailOp(c);
            break;
        case ModuleOp::SettlementBlockEnd:
            TrailerOp(c);
            break;
        default: break;
    }
}

}  // namespace nvx::mod4
