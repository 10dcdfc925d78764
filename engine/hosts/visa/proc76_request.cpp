// Module v's request build for debit and check transactions: the header
// completion of code v, the fields passed, dropped or marked, and the body
// of FS-separated groups assembled at the amount field.
#include "core/amounts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/record_fields.h"
#include "hosts/visa/visa.h"

namespace nvx::visa {

namespace {

// Builds a request one call at a time. ModuleVRequestField copies the slots into a Req, and the
// field index picks the handler: -1 completes the header, -2 closes the message, and other values
// treat a single field. Handlers change the text and index held in the Req, which are written back
// at the end, but put side results such as the header or the result status straight into slots.
// The header call should precede the amount call, which chooses its layout by the first character
// of the stored header.
const std::string kFsText(1, kFs);

// Snapshot of the slots for one call. Only text and index are written back, so a change to another
// member is lost when the call ends.
struct Req {
    int32_t code = 0;
    int32_t kind = 0;  // payment kind
    int32_t merchant = 0;
    int32_t type = 0;
    int32_t industry = 0;
    int32_t cardParse = 0;
    int32_t level = 0;  // purchase-card level
    int32_t index = 0;
    int32_t fieldKind = 0;
    std::string table;
    std::string text;
    std::string header;
    std::string setup;  // slot 51
    std::string reply;
};

void HeaderCall(Req& r) {
    if (r.code != kCodeV) return;  // other codes pass the message body through
    Text h = r.header;
    // A debit's stored header now begins "T", so an amount call that reads it back takes the
    // general layout, not the "J" or "5"/"F" one.
    if (r.kind == Payment::Debit) SetCharAt(h, 1, 'T');
    Text t = ProcFetch(MessageBody);
    const int32_t s61 = ProcFetchNum(AvsRequested);
    // "56" survives only when no card was parsed and the sale is mail order or address
    // verification was requested; otherwise it becomes "54".
    if (t == "56" && (r.cardParse != 0 || (r.industry != Industry::MailOrder && s61 == 0))) t = "54";
    if (ProcFetchNum(QueueOption) != 0) SetCharAt(t, 1, '6');
    Text c = "@";
    const int32_t postal = ProcFetchNum(AvsPostalField);
    if (r.industry == Industry::Unset)
        c = "C";
    else if (r.industry == Industry::FuelPump)
        c = "E";
    else if (postal != -1 && !TrimLeftText(GetField(postal)).empty() && r.cardParse == 0)
        c = "N";
    else if (r.kind == Payment::Debit)
        c = "K";
    if (ProcFetchNum(ReversalFlag) != 0) t = "59";
    // Must follow the queue option and the reversal. For a merchant above 6, "54" becomes "84" and
    // a reversal's "59" becomes "89", while a queued "64" no longer begins with "5" and misses
    // this case.
    if (r.merchant > 6 && LeftText(t, 1) == "5")
        SetCharAt(t, 1, '8');
    else if (ProcFetch(CardTypeCode) == "BE" && r.type == TxnKind::Return)
        t = "84";
    Text a;
    if (r.level == 1 || r.level == 2)
        a = "N";
    else
        a = LeftText(h, 1) != "5" ? "Y" : "0";
    if (r.industry == Industry::MailOrder || r.industry == Industry::Cruise || r.industry == Industry::Hotel || r.industry == Industry::AutoRental ||
        r.industry == Industry::Airline) {
        if (ProcFetchNum(IncrementalFlag) != 0)
            a = "I";
        else if (ProcFetchNum(ReversalFlag) != 0)
            a = MidText(r.reply, 4, 1);
        else if (r.industry != Industry::MailOrder)
            a = "P";
    }
    // Placed after the chain above so that a check overrides whatever letter the industry or
    // postal code chose.
    if (r.kind == Payment::Check) c = "@";
    const int32_t s258 = ProcFetchNum(HostCloseMode);
    const int32_t s576 = ProcFetchNum(OfflineMode);
    if (s258 != -1 && (s576 != 0 || s258 == 1 || s258 == 2))
        SetCharAt(h, 2, ProcFetchNum(CaptureJoinFlag) != 0 ? '4' : '2');
    Text d;
    if (r.cardParse == 0)
        d = (r.level == 1 || r.level == 2) ? "@" : "X";
    else
        d = ProcFetchNum(Track1Present) != 0 ? "H" : "D";
    // The body's code was read into t above and now travels in the header, so the slot is emptied
    // only here.
    ProcStore(std::string(), MessageBody);
    // With full-length pieces this adds 4 + 1 + 4 + 2 + 1 + 1 = 13 characters.
    h += MidText(r.setup, 19, 4) + a + RightText(ProcFetch(TraceNumber), 4) + t + c + d;
    ProcStore(h, MessageHeader);
    ProcStore(std::string(), HeaderTail);
    ProcStore(std::string(), HostRecordTail);
    r.text.clear();
}

// The terminal group of a debit request.
Text TerminalGroup(const Req& r) {
    return kFsText + kFsText + MidTextFrom(r.setup, 33) + kFsText + MidText(r.setup, 20, 13) +
           kFsText + LeftText(r.setup, 12) + ProcFetch(SettleBatchRef) + MidText(r.setup, 13, 1);
}

void AmountCall(Req& r) {
    Text b;
    Text a = kFsText + r.text;
    Text m = MidText(r.setup, 36, 6);
    const int32_t count = ProcFetchNum(FieldCount);
    const int32_t extraField = ProcFetchNum(ExtraAmountField);
    const int32_t s79 = ProcFetchNum(IncrementalFlag);
    const int32_t s80 = ProcFetchNum(ReversalFlag);
    if (r.kind == Payment::Debit) {
        const Text pin = GetField(count + 4);
        // The last 16 characters go before the first 16, so a 32-character value is sent as 17-32,
        // then 1-16.
        b = GetField(count + 3) + kFsText + RightText(pin, 16) + LeftText(pin, 16);
        ProcStore(std::string(), HostRecordTail);
        // With an extra amount field the total replaces the field's own text; the cashback may
        // also follow separately further down.
        if (extraField != -1)
            a = kFsText + AddNumText(ProcFetch(TxnAmount), ProcFetch(CashbackAmount));
    } else if (r.kind == Payment::Check) {
        if (ProcFetchNum(AvsPostalField) != -1) {
            r.index += 2;
            if (ProcFetchNum(AvsRequested) != 0)
                b = ProcFetch(AvsStreet) + " " + ProcFetch(AvsZip);
        }
    }
    const Text first = LeftText(r.header, 1);
    if (first == "J") {
        Text k = r.industry == Industry::Hotel ? "EH" : ((r.level != 0 || r.industry == Industry::MailOrder) ? "CR" : "ER");
        k += kFsText;
        if (TextLength(r.setup) > 40 && m != "000000") k += m;
        r.text = b + a + kFsText + k + kFsText + "000";
    } else if (first == "5" || first == "F") {
        r.text = a;
    } else {
        if (m == "000000" || TextLength(r.setup) < 40) m.clear();
        if (r.kind != Payment::Check) m = kFsText + m;
        // A reversal sends the stored earlier total as its amount, replacing even a debit's sum.
        // The new amount follows: "000" for flag -1, the amount field's value for flag 1.
        if (s80 != 0) a = kFsText + ProcFetch(StoredPreviousTotal);
        Text x = b + m + a + kFsText;
        if (s80 == -1)
            x += "000";
        else if (s80 == 1)
            x += GetFieldAmount(ProcFetchNum(AmountField));
        else if (r.kind == Payment::Debit && extraField != -1 && r.type != TxnKind::Return && r.type != TxnKind::VoidOrForce) {
            x += ProcFetch(CashbackAmount);
            r.index += 1;
        }
        Text c, e, d = kFsText;
        if (r.code != kCodeS) {
            // Overwrites the increments made above, so in this layout those last only for code s.
            r.index = 99;
            if (r.kind != Payment::Check && r.level != 1 && r.level != 2) {
                // The merchant text has fixed widths, 25 + 13 + 2 = 40 characters; purchase-card
                // levels 1 and 2 and checks leave the group empty.
                e = hostrec::LeftIn(UpperText(ProcFetch(MerchantId)), 25) +
                    hostrec::LeftIn(ProcFetch(MerchantCity), 13) +
                    hostrec::LeftIn(ProcFetch(MerchantState), 2);
            }
            if (s80 != 0 || (r.kind == Payment::Debit && r.type == TxnKind::VoidOrForce) || r.industry == Industry::MailOrder ||
                r.industry == Industry::Cruise || r.industry == Industry::Hotel || r.industry == Industry::AutoRental) {
                if (r.kind != Payment::Debit && (r.industry == Industry::Cruise || r.industry == Industry::Hotel || r.industry == Industry::AutoRental))
                    c = ProcFetch(SummaryRateLetter) + ProcFetch(SummaryType) + ProcFetch(10);
                if (r.kind == Payment::Debit) d += TerminalGroup(r);
                if ((s79 == 1 || s80 != 0) && TextLength(r.reply) > 66) {
                    int32_t p = FindText(r.reply, kFsText);
                    const Text before = p > 0 ? LeftText(r.reply, p - 1) : r.reply;
                    // The zeros fill positions that the reply lacks before its first separator.
                    // With the separator at 70, 69 characters precede it, so the piece is
                    // characters 68 and 69 followed by 13 zeros.
                    d = MidText(before + RepeatChar(16, '0'), 68, 15) + kFsText;
                    if (r.kind == Payment::Debit || s80 != 0) {
                        d += MidText(r.reply, 20, 18);
                        if (p > 65) d += MidText(r.reply, 55, 12);
                    }
                }
            } else if (r.kind == Payment::Debit) {
                d += TerminalGroup(r);
                if (r.type == TxnKind::Return) d += MidText(r.reply, 26, 4) + MidText(r.reply, 32, 4);
            }
        }
        r.text = x + kFsText + c + kFsText + e + kFsText + d;
    }
    r.text += kFsText;
    if (r.kind == Payment::Debit) r.text += "000";
    if (r.code == kCodeK) {
        const Text n = r.type == TxnKind::GAGroup ? "3" : (r.type == TxnKind::Return ? "2" : (r.type == TxnKind::VoidOrForce ? "5" : "1"));
        // A sale for merchant 0 gives "0VC1".
        r.text += "0" + (r.merchant == 0 ? Text("VC") : ProcFetch(CardTypeCode)) + n;
        const int32_t approvalField = ProcFetchNum(ApprovalCodeField);
        const Text y =
            approvalField != -1 ? "1 " + TrimLeftText(GetField(approvalField)) : Text();
        // "1 " and a six-character approval code fill the eight positions exactly; without an
        // approval field they are blank.
        r.text += hostrec::LeftIn(y, 8) + kFsText;
    }
}

void ClosingCall(Req& r) {
    // For any other transaction the closing call leaves the text as it came.
    if (r.code != kCodeBigV || ProcFetch(CardTypeCode) != "BE" || r.type != TxnKind::Return) return;
    Text block = hostrec::LeftIn(TagValueOrDefault("cma", "111111"), 14);
    // With neither tag present the block reads "111111", four blanks, "2222". It goes directly
    // into the host record, so the field text is cleared afterwards.
    hostrec::PlaceAt(block, 11, hostrec::LeftIn(TagValueOrDefault("cmd", "2222"), 4), 4);
    ProcStore(ProcFetch(HostRecord) + kFsText + kFsText + kFsText + block + kFsText, HostRecord);
    r.text.clear();
}

void FieldCall(Req& r) {
    // True for "E" followed by a character below "A", such as a digit: "E1" matches, "EB" does
    // not.
    const bool tableE = LeftText(r.table, 1) == "E" && CharCodeAt(r.table, 2) < 'A';
    if ((r.code == kCodeV && tableE) || (r.code == kCodeK && r.fieldKind == 4) ||
        r.fieldKind == 5) {
        // The refusal is signalled by the status alone; the text is still written back unchanged.
        // This test comes first, so it also catches such fields of kinds 2 and 3.
        ProcStoreNum(-1, ResultStatus);
        return;
    }
    if (r.fieldKind == 2) {
        if (r.code == kCodeK && r.type == TxnKind::VoidOrForce)
            r.text = "9912";
        else if (r.code == kCodeV || r.code == kCodeS)
            r.text += kFsText;
        return;
    }
    if (r.fieldKind == 3) {
        AmountCall(r);
        return;
    }
    // Reached after kinds 2 and 3 have returned, so a "CKN" field of those kinds is not stopped
    // here.
    if (r.fieldKind == 6 || r.fieldKind == 7 || r.table == "CKN") {
        ProcStoreNum(-1, ResultStatus);
        return;
    }
    if (r.table == "CHM") {
        if (MidText(r.setup, 36, 2) == "86") {
            r.text = SpaceText(5) + kFsText + kFsText + "09" + r.text + "|";
        } else {
            // Test "810" before the two-character codes. For text "123", "810" gives no prefix,
            // "89" gives "MR123" and other values give "MP123", each followed by two separators.
            const Text p = MidText(r.setup, 36, 3) == "810"
                               ? Text()
                               : (MidText(r.setup, 36, 2) == "89" ? "MR" : "MP");
            r.text = p + r.text + kFsText + kFsText;
            ProcStore(std::string(), HostRecordTail);
        }
    }
}

}  // namespace

void ModuleVRequestField() {
    Req r;
    r.code = ProcFetchNum(ProcessorCode);
    r.kind = ProcFetchNum(PaymentType);
    r.merchant = ProcFetchNum(MerchantIndex);
    r.type = ProcFetchNum(TxnType);
    r.industry = ProcFetchNum(IndustryClass);
    r.cardParse = ProcFetchNum(CardParseResult);
    r.level = ProcFetchNum(PurchaseCardLevel);
    r.index = ProcFetchNum(FieldIndex);
    r.fieldKind = ProcFetchNum(FieldKind);
    r.table = ProcFetch(FieldTableText);
    r.text = ProcFetch(FieldText);
    r.header = ProcFetch(MessageHeader);
    r.setup = ProcFetch(MerchantIdText);
    r.reply = ProcFetch(ResponseText);
    if (r.index == -1)
        HeaderCall(r);
    else if (r.index == -2)
        ClosingCall(r);
    else
        FieldCall(r);
    ProcStore(r.text, FieldText);
    // The amount call may have moved the index, so it is stored back along with the text.
    ProcStoreNum(r.index, FieldIndex);
    ProcStore(r.text, ResultText);
}

}  // namespace nvx::visa
