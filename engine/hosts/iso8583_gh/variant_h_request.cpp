// Variant H: the request message (authorizations 0200, reversals 0400 and
// their repeats 0401, network management 0800 and the settlement request),
// built whole on the host exchange's final field call from the slots, the
// module's state and, when one is sent again, the stored message.
#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts/iso8583_gh/variant_h.h"

namespace nvx::hv {

namespace {

// Builds a request by asking FieldValue for each field from 2 to 64 in ascending order and putting
// every answer into one record, then adding the message type. The helpers choose among a stored
// reversal, an offline message, the last response and the current call, so the same field can come
// from different places. The order matters, because field 37 may read back the field 11 just put.
// Taking a trace number and saving a reply are side effects, so each field should be asked for
// once per build.
constexpr int32_t kLastField = 64;

// Shared by the helpers for one build. It holds the call by reference, so Pending and Offline look
// at the state afresh each time, while the response is a copy read when the build starts.
struct Build {
    HCall& c;
    Text date;  // MMDD
    Text time;  // HHMMSS
    // Filled field by field during the build; RetrievalReference reads field 11 from it before it
    // is complete.
    Text record;
    Text response;  // the message in ResponseText

    bool Pending() const { return State().reversalPending != 0; }
    bool Offline() const { return c.OfflineOpen(); }
    Text Stored(int32_t n) const { return c.Field(State().storedReversal, n); }
    Text OfflineField(int32_t n) const { return c.Field(State().offlineMessage, n); }
    Text Response(int32_t n) const { return c.Field(response, n); }
};

// Gives the part of track 2 before the separator: "4111=2512" finds it at position 5 and keeps 4
// characters. Text with no "=", or with nothing searched for found, comes back whole.
Text BeforeEquals(const Text& t) {
    const int32_t eq = FindText(t, "=");
    return eq > 0 ? LeftText(t, eq - 1) : t;
}

Text Account(const Build& b) {
    const HCall& c = b.c;
    if (c.network || c.codeCt) return Text();
    const int32_t field = ProcFetchNum(AccountField);
    const bool keyed = c.cardParse == 0 && field != -1;
    const bool domestic59 = c.accountClass == 59;
    // In settlement, class 59 is tested first and gives no account even when one was keyed;
    // outside settlement a keyed account wins over the class.
    if (c.settleFlag != 0) {
        if (domestic59) return Text();
        return keyed ? GetField(field) : BeforeEquals(c.track2);
    }
    if (keyed) return GetField(field);
    return domestic59 ? Text() : BeforeEquals(c.track2);
}

Text ProcessingCode(const Build& b) {
    const HCall& c = b.c;
    if (c.network) return TagValueOrDefault("PCC", "90") + "0005";
    if (c.code == "ST") return MidText(c.body, 5, 2) + "0005";
    if (b.Pending()) return b.Stored(3);
    if (b.Offline()) return b.OfflineField(3);
    // Recognised cards are marked "88" here. BeforeSending looks for that mark in a pending
    // reversal, and ApproveOffline later replaces it with "00", keeping the last four digits.
    const Text first = State().cardRecognition == 1 ? Text("88") : MidText(c.body, 5, 2);
    // Two digits from the body and the last four of the sequence: "00" and "0123" give "000123".
    // SettlementStatus takes those last four from the reply to find the lowest and highest for
    // field 60.
    return first + RightText(c.sequence, 4);
}

Text Amount(const Build& b) {
    const HCall& c = b.c;
    if (c.settleFlag != 0 && c.code == "ST" && !c.network) {
        const Text total = ProcFetch(BatchTotalAmount);
        // The host takes a negative total as "D" and eleven digits.
        if (AmountSign(total) < 0) return "D" + FormatSignedAmount(AbsNumText(total), 11);
        return total;
    }
    if (b.Offline()) return b.OfflineField(4);
    if (b.Pending()) return b.Stored(4);
    if (c.codeCt || c.network) return Text();
    const Text second = ProcFetch(TxnAmount2);
    Text amount = second;
    // Code CT, and a void or force with a nonzero second amount, send that second amount alone.
    // Anything else sends amount plus cashback, so 5000 and 2000 go as 7000.
    if (!(c.code == "CT" || (c.txnType == TxnKind::VoidOrForce && AmountSign(second) != 0)))
        amount = AddNumText(ProcFetch(TxnAmount), ProcFetch(CashbackAmount));
    return amount.empty() ? Text("0") : amount;
}

// A message sent again keeps the number it was stored with; a new number is taken from the
// merchant's counter only when neither stored message supplies one. The zeros in front make "42"
// into "000042".
Text TraceNumber(const Build& b) {
    if (b.Pending()) {
        const Text kept = b.Stored(11);
        if (!kept.empty()) return kept;
    }
    if (b.Offline()) {
        const Text kept = b.OfflineField(11);
        if (!kept.empty()) return kept;
    }
    return RightText("000000" + gh::TakeTrace(b.c.merchant), 6);
}

Text Expiry(const Build& b) {
    const HCall& c = b.c;
    if (c.network) return Text();
    const int32_t field = ProcFetchNum(ExpiryField);
    if (c.cardParse == 0 && field != -1) return LeftText(GetField(field), 4);
    const int32_t eq = FindText(c.track2, "=");
    // Takes the four characters after the separator, so "4111=2512101" gives "2512"; without a
    // separator there is no expiry.
    return eq > 0 ? MidText(c.track2, eq + 1, 4) : Text();
}

Text ConditionCode(const Build& b) {
    const HCall& c = b.c;
    if (c.settleFlag != 0 && c.code == "ST") return Text();
    if (c.code == "C6") return "06";
    if (c.code == "C5") return "76";
    // Network management answers with the condition of the reply it follows.
    if (c.network) return b.Response(25);
    const Text work = b.Response(3);
    if (c.txnType == TxnKind::VoidOrForce && !b.response.empty() && LeftText(work, 2) == "02")
        return "73";
    // The two digits are chosen independently, and in each chain the first match wins. With
    // settleFlag 1 and approval "000000" the result is "64"; outside settlement the same approval
    // gives "74".
    Text first = "0";
    if (c.settleFlag == 1)
        first = "6";
    else if (c.approval == "000000" || c.code == "CT" ||
             (c.txnType == TxnKind::Completion && c.incremental == 0))
        first = "7";
    Text second = "0";
    if (c.code == "CT")
        second = "3";
    else if (c.approval == "000000")
        second = "4";
    else if ((c.code == "C4" || c.code == "CG" || c.code == "CI" || c.code == "CO") &&
             c.industry == Industry::Restaurant)
        second = "6";
    else if (c.industry == Industry::MailOrder)
        second = "8";
    else if ((c.code == "C1" || c.code == "C2") &&
             TagValueOrDefault("Cmp", Text()) == ProcFetch(YesLetter))
        second = "8";
    return first + second;
}

Text RetrievalReference(Build& b) {
    HCall& c = b.c;
    HState& st = State();
    const bool hasResponse = !b.response.empty();
    if (!c.network && (st.reversalInProgress != 0 || b.Pending() ||
                       ((c.txnType == TxnKind::Completion || c.txnType == TxnKind::VoidOrForce) &&
                        hasResponse))) {
        Text six;
        if (st.reversalInProgress != 0) {
            // Field 11 is already in the record because fields are put in ascending order. Outside
            // settlement one is added: "000123" gives "000001000124".
            Text own = c.Field(b.record, 11);
            if (c.settleFlag == 0) own = AddNumText(own, "1");
            six = RightText("000000" + own, 6);
        } else if (b.Offline()) {
            six = RightText(b.OfflineField(37), 6);
        } else if (b.Pending()) {
            six = RightText(b.Stored(11), 6);
        } else {
            six = b.Response(11);
            // The reply is kept in the module state as well as read, so this branch changes more
            // than the field.
            st.savedReply = b.response;
        }
        return "000001" + six;
    }
    // Only network management can get here with both conditions true, since the test above takes
    // every other void or force that has a response.
    if (c.txnType == TxnKind::VoidOrForce && hasResponse) {
        if (b.Offline()) return b.OfflineField(37);
        return "000001" + b.Response(11);
    }
    return Text();
}

Text Field46(const HCall& c) {
    if (c.codeCt) return TagValueOrDefault("TNr", "99");
    if (c.network || LeftText(c.body, 2) == "05") {
        const Text list = ProcFetch(BinKeyList);
        const int32_t at = FindText(list, "~" + FormatSignedNum(c.merchant, 2));
        if (at > 0) {
            // The two characters after "~" and the merchant number are the code: for merchant 12,
            // "~1231" gives "31". A code not starting with "3" falls back to "99".
            const Text code = MidText(list, at + 3, 2);
            if (LeftText(code, 1) == "3") return code;
        }
        return "99";
    }
    return ProcFetch(BinKey);
}

// Cuts pieces of track 3 at fixed distances from its second and fourth "=". Fewer than four
// separators give no value.
Text Field47(const HCall& c) {
    int32_t at = 0;
    int32_t second = 0, fourth = 0;
    for (int32_t i = 1; i <= 4; ++i) {
        at = FindTextFrom(at + 1, c.track3, "=");
        if (at == 0) return Text();
        if (i == 2) second = at;
        if (i == 4) fourth = at;
    }
    const Text value = MidText(c.track3, second + 23, 6) +
                       LeftText(MidText(c.track3, fourth + 3, 12) + "0000", 12) + "4" +
                       MidText(c.track3, second + 29, 3);
    // The full value is 6 + 12 + 1 + 3 = 22 characters. The middle piece is padded by at most four
    // zeros, so a track that ends too early falls short and yields nothing.
    return TextLength(value) == 22 ? value : Text();
}

Text Field60(const Build& b) {
    const HCall& c = b.c;
    const HState& st = State();
    if (c.network) return "0256" + Text(48, '0');
    // Needs SettlementStatus to have gathered the range and TotalsText to have stored the totals
    // beforehand; neither is worked out here.
    if (c.code == "ST" && c.settleFlag != 0)
        return FormatSignedAmount(st.traceLow, 4) + FormatSignedAmount(st.traceHigh, 4) +
               ProcFetch(BatchTotalsText);
    return Text();
}

Text FieldValue(Build& b, int32_t n) {
    HCall& c = b.c;
    const bool track3 = !c.track3.empty();
    const bool domestic59 = c.accountClass == 59 && !c.network && !c.codeCt;
    switch (n) {
        case 2:
            return Account(b);
        case 3:
            return ProcessingCode(b);
        case 4:
            return Amount(b);
        case 7:
            return b.date + b.time;
        case 11:
            return TraceNumber(b);
        case 12:
            return b.time;
        case 13:
            return b.date;
        case 14:
            return Expiry(b);
        case 17:
            return c.network ? Text() : c.captureDate;
        case 20:
            return domestic59 ? c.country : Text();
        case 22:
            if (c.settleFlag != 0 || c.network || c.codeCt) return Text();
            // Two digits for how the card was read and one for the PIN pad mode: a parsed card
            // with mode -1 gives "021".
            return Text(c.cardParse == 0 ? "01" : "02") +
                   (ProcFetchNum(PinPadMode) == -1 ? "1" : "2");
        case 23:
            return track3 && !c.network ? c.char40 : Text();
        case 24:
            return MidText(c.setup2, 11, 3);
        case 25:
            return ConditionCode(b);
        case 33:
            return domestic59 ? b.Response(33) : Text();
        case 34:
            return domestic59 ? c.extendedAccount : Text();
        case 35:
            return c.cardParse != 0 && !c.track2.empty() && !c.network ? c.track2 : Text();
        case 37:
            return RetrievalReference(b);
        case 41:
            return LeftText(c.setup4, 8);
        case 46:
            return Field46(c);
        case 47:
            return track3 && !c.network ? Field47(c) : Text();
        case 48:
            return TagValueOrDefault("CMK", Text());
        case 49:
            return (c.OfflineOpen() || c.settleFlag == 0) && !c.codeCt ? MidText(c.setup2, 28, 3)
                                                                       : Text();
        case 60: {
            const Text value = Field60(b);
            TraceToLog("field 60: ", value);
            return value;
        }
        case 63:
            return track3 && !c.network ? c.char22 : Text();
        default:
            return Text();
    }
}

}  // namespace

void BuildRequest(HCall& c) {
    ProcStore(Text(), HeaderTail);
    ProcStore(Text(), MessageHeader);
    Build b{c, Text(), Text(), Text(), ProcFetch(ResponseText)};
    // Records sent again in settlement and offline messages carry their transaction's stored date
    // and time; the settlement request itself does not, although settleFlag is set.
    const bool ownDate = (c.settleFlag != 0 && c.code != "ST") || c.OfflineOpen();
    Text date = ownDate ? ProcFetch(TxnDate) : Text("~");
    Text time = ownDate ? ProcFetch(TxnTime) : Text();
    b.date = RightText(DateWithSlash(date), 4);
    b.time = CompactTime(time);
    // Keep this ascending: field 37 of a reversal depends on field 11 being in the record.
    for (int32_t n = 2; n <= kLastField; ++n) gh::Put(c.merchant, b.record, n, FieldValue(b, n));
    gh::PutType(c.merchant, b.record, LeftText(c.body, 4));
    // BeforeSending works on this copy afterwards and may still change fields 3 and 11.
    c.record = b.record;
    ProcStore(Text(), MessageHeader);
    ProcStoreNum(-1, ResultStatus);
    ProcStoreNum(99, FieldIndex);
}

}  // namespace nvx::hv
