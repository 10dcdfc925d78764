// Variant G/Z: the request message, built whole on the host exchange's final
// field call. The same build serves new requests, repeats, reversals,
// network management and the totals messages; which fields appear follows
// from the module's state and the message body in MessageBody.
#include <algorithm>
#include <iterator>

#include "core/amounts.h"
#include "core/companion_files.h"
#include "core/dates.h"
#include "core/hex_check.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "comms/host_journal.h"
#include "hosts/shared/carried_fields.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts/iso8583_gh/variant_g.h"

namespace nvx::gz {

namespace {

constexpr int32_t kWideLast = 128;
constexpr int32_t kNarrowLast = 64;

// What one build works with besides the call's values.
struct Build {
    GCall& c;
    Text source;  // the message whose fields repeats and follow-ups reuse
    Text date;    // MMDD
    Text time;    // hhmmss
    Text setup4;
    Text totals;  // the totals list, consumed by 74-77 and 86-89

    bool Ordinary() const { return c.settleState == 0 && !c.network && !c.ctCr; }
    Text Source(int32_t n) const { return c.Field(source, n); }
};

Text NextTotalsItem(Text& totals) {
    const int32_t tilde = FindText(totals, "~");
    if (tilde == 0) return "0";
    Text item = TrimLeftText(LeftText(totals, tilde - 1));
    totals = MidTextFrom(totals, tilde + 1);
    return item.empty() ? Text("0") : item;
}

Text Amount(const GCall& c) {
    const int32_t amountField = ProcFetchNum(AmountField);
    const int32_t secondField = ProcFetchNum(Amount2Field);
    const int32_t thirdField = ProcFetchNum(ExtraAmountField);
    const Text second = secondField == -1 ? Text() : GetFieldAmount(secondField);
    Text value = second;
    if (secondField != -1 && (c.code == "C3" || c.code == "CR")) {
        value = AddNumText(second, GetFieldAmount(amountField));
    } else if (c.code == "CP" && AmountSign(second) != 0) {
        // The second amount goes alone; the amount field itself is emptied.
        PutField(FormatAmountText2("0"), amountField);
    } else if (!c.ct && (c.txnType != TxnKind::VoidOrForce || AmountSign(second) == 0)) {
        value = GetFieldAmount(amountField);
        if (thirdField != -1) value = AddNumText(value, GetFieldAmount(thirdField));
    }
    return value.empty() ? Text("0") : value;
}

Text TraceNumber(const Build& b) {
    const GCall& c = b.c;
    const GState& st = State();
    const Text sourceTrace = b.Source(11);
    const bool repeatType = MidText(c.body, 4, 1) == "1";
    const bool reuse =
        !sourceTrace.empty() && st.secondGiveUp != -1 &&
        ((c.network && st.networkState != -1 && (c.code != "Ce" || st.closeState != 0)) ||
         repeatType || st.repeatClass > 0 || st.networkState == 1);
    if (reuse) {
        if (st.networkRequest == 0) return sourceTrace;
        const Text n = gh::TakeTrace(c.merchant);
        return repeatType && !n.empty() ? SubNumText(n, "1") : n;
    }
    // Every new request takes a number of its own: the file moves on with
    // each one, so no two requests of the terminal share a trace number.
    return gh::TakeTrace(c.merchant);
}

Text SourceTraceReference(const Text& message, const GCall& c) {
    return c.Field(message, 11) + "000001";
}

// Fields 37 and 38; the first rule that applies wins.
Text Reference(const Build& b, int32_t n) {
    const GCall& c = b.c;
    const GState& st = State();
    const bool source = gh::IsMessage(b.source);
    const bool previous = gh::IsMessage(st.previousMessage);
    if (n == 37) {
        if (c.txnType != TxnKind::VoidOrForce && LeftText(c.body, 2) == "04" &&
            st.repeatClass != 0 && source)
            return SourceTraceReference(b.source, c);
        if (c.network && st.networkRequest == 0 && (c.code != "Ce" || st.closeState != 0) && source)
            return SourceTraceReference(b.source, c);
        if (c.network && st.networkRequest != 0 && gh::IsMessage(st.givenUpRequest))
            return c.Field(st.givenUpRequest, 37);
        if ((c.txnType == TxnKind::VoidOrForce || c.txnType == TxnKind::Completion) && previous) {
            if (c.approval.empty() || c.approval == "000000")
                return SourceTraceReference(st.previousMessage, c);
            return Text();
        }
    }
    if (n == 37 || (!c.network && LeftText(c.body, 2) != "04")) {
        if (c.txnType == TxnKind::VoidOrForce && previous) return c.Field(st.previousMessage, n);
        if (n == 38) {
            Text code = c.approval == "000000" ? Text() : c.approval;
            if (code.empty() &&
                (c.txnType == TxnKind::AmountChange || c.txnType == TxnKind::Completion) && !c.ct)
                code = b.Source(38);
            return code;
        }
    }
    return Text();
}

Text Field46(const GCall& c) {
    Text value = "99";
    if (!c.network && LeftText(c.body, 2) != "05")
        value = c.ctCr ? TagValueOrDefault("TNr", "99") : ProcFetch(BinKey);
    if (value == "99") {
        const Text list = ProcFetch(BinKeyList);
        const int32_t at = FindText(list, FormatSignedNum(c.merchant, 2) + "~");
        if (at > 0) {
            const Text code = MidText(list, at + 3, 2);
            if (LeftText(code, 1) != "1") value = code;
        }
    }
    return value;
}

Text SequenceField(const GCall& c) {
    const Text eight = RightText("00000000" + c.sequence, 8);
    return TextToHex(TranslateCharset(eight, 1)) + "00";
}

Text FieldValue(Build& b, int32_t n) {
    GCall& c = b.c;
    const GState& st = State();
    switch (n) {
        case 2: {
            const int32_t field = ProcFetchNum(AccountField);
            return b.Ordinary() && field != -1 ? GetField(field) : Text();
        }
        case 3: {
            if (c.network) return Text();
            const Text own = b.Source(3);
            if ((st.repeatClass != 0 || c.txnType == TxnKind::VoidOrForce) && !own.empty())
                return own;
            return MidText(c.body, 5, 2) + "0000";
        }
        case 4:
            return c.code != "ST" && !c.ctCr && !c.network ? Amount(c) : Text();
        case 7:
            return b.date + b.time;
        case 11:
            return TraceNumber(b);
        case 12:
            return b.time;
        case 13:
            return b.date;
        case 14:
            return c.network ? Text() : LeftText(GetField(ProcFetchNum(ExpiryField)), 4);
        case 17:
            return c.network ? Text() : c.captureDate;
        case 20:
            return c.accountClass == 59 && !c.network && !c.ctCr ? MidText(c.setup2, 28, 3)
                                                                 : Text();
        case 22:
            if (!b.Ordinary()) return Text();
            return ProcFetch(IndustryType) == "W" ? Text("812") : PosEntryMode();
        case 25: {
            Text value = LeftText(c.body, 4);
            PosConditionCode(value, st.mismatch, st.networkState, st.repeatClass, st.closeState,
                             c.network ? -1 : 0, st.networkRequest);
            return value;
        }
        case 33:
            return c.accountClass == 59 && !c.network && !c.ctCr ? b.Source(33) : Text();
        case 34:
            return c.accountClass == 59 && !c.network && !c.ctCr ? c.extendedAccount : Text();
        case 35:
            return !c.network && c.cardState != 0 ? c.track2 : Text();
        case 37:
        case 38:
            return Reference(b, n);
        case 41:
            return LeftText(b.setup4, 8);
        case 42:
            return MidTextFrom(b.setup4, 9);
        case 46:
            return Field46(c);
        case 47:
            // An empty track 3 is left out: the packed message cannot carry a
            // field that is present without data.
            return c.network ? Text() : c.track3;
        case 48:
            return TagValueOrDefault("CMK", Text());
        case 49:
            return b.Ordinary() ? MidText(c.setup2, 28, 3) : Text();
        case 57:
            return SequenceField(c);
        case 60:
            return b.Ordinary() && ProcFetch(IndustryType) == "W" ? FormatSignedNum(4, 3) + "4008"
                                                                  : Text();
        case 74:
        case 75:
        case 76:
        case 77:
        case 86:
        case 87:
        case 88:
        case 89:
            return NextTotalsItem(b.totals);
        case 97: {
            const Text total = ProcFetch(BatchTotalAmount);
            return total.empty() ? Text("0") : total;
        }
        default:
            return Text();
    }
}

// The fields of a transaction's first message that come of the transaction
// rather than of the moment: the sale a void takes (its reference and
// approval code), the card range, the entry mode, the capture date, the
// trace and sequence numbers. The journal keeps them, so that the message
// it sends again after the program that began the transaction ended (whose
// module state went with it, and whose slots it gives back in part: no sale
// found, no card read) is still the same message. Tracks are never kept,
// and so never carried.
constexpr int32_t kCarried[] = {3, 11, 17, 22, 37, 38, 46, 57};
constexpr int32_t kCarriedType = 0;  // no field has number 0

// A first message of a transaction: no repeat, no reversal (a void's own
// message reverses the sale it takes, and is a first message), no message
// outside the transaction.
bool FirstOfTransaction(const Build& b, const Text& type) {
    return b.Ordinary() && RightText(type, 1) != "1" &&
           (LeftText(type, 2) != "04" || b.c.txnType == TxnKind::VoidOrForce);
}

// What the transaction's first message carried, when the journal sends one
// of the transaction's messages: false when it sends none, or when its
// record carries nothing (one written before records carried values).
bool JournalsFirstMessage(const Build& b, carried::Fields& first) {
    first.clear();
    if (!journal::SendingRecordsMessage() || !b.Ordinary()) return false;
    if (!carried::Split(journal::CarriedByFirstMessage(), first) || !first.count(kCarriedType)) {
        first.clear();
        return false;
    }
    return true;
}

// What a message the journal sends is to the transaction's first message:
// the same message again (its repeat: the same class, the type's last digit
// "1"), its reversal, or neither.
enum class ToFirst { Neither, Repeat, Reversal };

ToFirst RoleToFirst(const carried::Fields& first, const Text& type) {
    const Text firstType = first.at(kCarriedType);
    if (RightText(type, 1) == "1" && LeftText(type, 2) == LeftText(firstType, 2))
        return ToFirst::Repeat;
    if (LeftText(type, 2) == "04" && LeftText(firstType, 2) != "04") return ToFirst::Reversal;
    return ToFirst::Neither;
}

// Field n of a message the journal sends, from its first message; false
// when the field is the moment's. The repeat carries every field the first
// message carried; the reversal the same trace number, named as a reversal
// in the exchange names the message it takes back (its trace number behind
// which "000001"), and no approval code.
bool FromFirstMessage(const carried::Fields& first, ToFirst role, int32_t n, Text& value) {
    if (role == ToFirst::Neither || (role == ToFirst::Reversal && n == 38)) return false;
    const auto kept = first.find(role == ToFirst::Reversal && n == 37 ? 11 : n);
    if (kept == first.end()) return false;
    value = kept->second;
    if (role == ToFirst::Reversal && n == 37) value += "000001";
    return true;
}

Text MessageType(const Build& b) {
    const GCall& c = b.c;
    Text type = LeftText(c.body, 4);
    if (!c.online && LeftText(type, 2) == "02") SetCharAt(type, 2, '1');
    if (!c.network) {
        if (!c.approval.empty()) {
            SetCharAt(type, 3, '2');
        } else if (c.txnType == TxnKind::VoidOrForce) {
            const Text third = MidText(b.Source(0), 3, 1);
            if (third == "2" || third == "3") SetCharAt(type, 3, '2');
        }
    }
    return type;
}

}  // namespace

void BuildRequest(GCall& c) {
    GState& st = State();
    const int32_t last = st.reversalPending == 0 && !c.network && (c.ctCr || c.settleState != 0)
                             ? kWideLast
                             : kNarrowLast;
    if ((c.code == "Ce" && st.closeState == 0) || c.ctCr) {
        const Text tnr = TagValueOrDefault("TNR", Text());
        if (!tnr.empty() && TextToNum(tnr) != 0) {
            c.merchant = TextToNum(tnr) == 99 ? 0 : TextToNum(tnr);
            ProcStoreNum(c.merchant, MerchantIndex);
        }
    }
    ProcStore(Text(), HeaderTail);
    ProcStore(Text(), MessageHeader);
    Build b{c, Text(), Text(), Text(), KeyedText(4, c.merchant), ProcFetch(BatchTotalsText)};
    st.totalsList = b.totals;
    Text date = "~";
    Text time;
    if (c.settleState != 0 && c.code != "ST") {
        date = ProcFetch(TxnDate);
        time = ProcFetch(TxnTime);
    }
    b.date = RightText(DateWithSlash(date), 4);
    b.time = CompactTime(time);
    if (st.repeatClass != 0) {
        b.source = st.savedRequest;
    } else {
        b.source = c.reply;
        st.previousMessage = c.reply;
    }
    Text type = MessageType(b);
    carried::Fields first;
    const bool journals = JournalsFirstMessage(b, first);
    const ToFirst role = journals ? RoleToFirst(first, type) : ToFirst::Neither;
    // The repeat goes under the first message's type, whatever class of
    // answer the slots now say the sale had.
    if (role == ToFirst::Repeat) type = LeftText(first.at(kCarriedType), 3) + "1";
    carried::Fields carries{{kCarriedType, type}};
    Text record;
    for (int32_t n = 2; n <= last; ++n) {
        Text value;
        // A field the first message gives is never built: building the
        // trace number takes the next one from the terminal's file.
        if (!FromFirstMessage(first, role, n, value)) value = FieldValue(b, n);
        gh::Put(c.merchant, record, n, value);
        if (std::ranges::find(kCarried, n) != std::end(kCarried)) carries[n] = value;
    }
    if (!journals && FirstOfTransaction(b, type)) journal::MessageCarries(carried::Join(carries));
    gh::PutType(c.merchant, record, type);
    c.record = record;
    st.totalsList = b.totals;
    ProcStore(Text(), MessageHeader);
    ProcStoreNum(-1, ResultStatus);
    ProcStoreNum(99, FieldIndex);
}

}  // namespace nvx::gz
