// The request message of the default module and its letter-I variant: an
// authorization, financial request, advice, repeat, reversal, network
// management message, totals inquiry or settlement message, chosen by the
// message code in MessageBody and built whole on the host exchange's final
// field call. Values are plain texts; the definition file pads and encodes.
#include "core/amounts.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/iso8583/iso_family.h"

namespace nvx::iso {

namespace {

// What one build works with besides the call's values.
struct Build {
    IsoCall& call;
    Text date;  // MMDD
    Text time;  // HHMMSS
    Text totals;  // the module's copy of BatchTotalsText, consumed by 74-89
    bool variantI() const { return call.variant == Variant::LetterI; }
};

// The next "~"-ended item of the totals copy; "0" when none is left.
Text NextTotalsItem(Text& totals) {
    const int32_t tilde = FindText(totals, "~");
    if (tilde == 0) return "0";
    Text item = LeftText(totals, tilde - 1);
    totals = MidTextFrom(totals, tilde + 1);
    return item;
}

// Field 46 of network management and of the "05" bodies: "99", or a code
// beginning "2" or "3" that the card-range list gives this merchant.
Text NetworkBinCode(const IsoCall& call) {
    const Text list = ProcFetch(BinKeyList);
    const int32_t at = FindText(list, "~" + FormatSignedNum(call.merchant, 2));
    if (at > 0) {
        const Text code = MidText(list, at + 3, 2);
        if (LeftText(code, 1) == "2" || LeftText(code, 1) == "3") return code;
    }
    return "99";
}

Text ProcessingCode(const Build& b) {
    const IsoCall& c = b.call;
    const Text d1 = c.at() && ProcFetchNum(LinkMode) != LinkKind::Debit ? "3" : "0";
    const int32_t exchange = ProcFetchNum(OfflineMode);
    const int32_t option = ProcFetchNum(OptionLetter);
    const bool d2 = (exchange == 0 && (option == 1 || option == 2)) ||
                    (exchange != 0 && option != -1 && ProcFetchNum(LastOnLineFlag) == 0);
    return MidText(c.body, 5, 2) + d1 + "00" + (d2 ? "1" : "0");
}

Text ApprovalCode(const IsoCall& c) {
    if (c.txnType == TxnKind::VoidOrForce && !c.response.empty()) return c.Field(c.response, 38);
    Text code = c.givenApproval == "000000" ? Text() : c.givenApproval;
    if ((code.empty() && c.requestCode != "CT" && c.txnType == TxnKind::AmountChange) ||
        c.txnType == TxnKind::Completion)
        code = c.Field(c.response, 38);
    return code;
}

// Field 63 of processor code "@": five characters of one request field and,
// from position 10, up to twenty of another, in 29 characters.
Text AtField63() {
    const int32_t first = ProcFetchNum(AvsPostalField);
    if (first == -1) return Text();
    Text t = SpaceText(29);
    SetMidTextAll(t, 1, LeftText(GetField(first), 5));
    SetMidTextAll(t, 10, GetField(ProcFetchNum(AvsStreetField)));
    return t;
}

Text FieldValue(Build& b, int32_t f) {
    IsoCall& c = b.call;
    const bool nm = c.networkMgmt;
    const bool ti = c.totalsInquiry;
    const bool settle = c.settling();
    const bool at = c.at();
    switch (f) {
        case 2: {
            const int32_t account = ProcFetchNum(AccountField);
            if (settle || nm || ti || !c.keyed() || account == -1) return Text();
            return GetField(account);
        }
        case 3: return nm ? Text() : ProcessingCode(b);
        case 4:
            return ti || nm ? Text() : RequestAmount(c);
        case 7: return b.date + b.time;
        case 11: return ProcFetch(TraceNumber);
        case 12: return b.time;
        case 13: return b.date;
        case 14: {
            const int32_t expiry = ProcFetchNum(ExpiryField);
            if (nm || !c.keyed() || expiry == -1) return Text();
            return LeftText(GetField(expiry), 4);
        }
        case 17: return nm ? Text() : c.batchNumber;
        case 22:
            if (settle || nm || ti) return Text();
            return Text(c.keyed() ? "01" : "02") + (ProcFetchNum(PinPadMode) == -1 ? "1" : "2");
        case 24: return MidText(c.hostSetup, at ? 9 : 11, 3);
        case 25:
            if (nm) return c.requestCode == "Ce" ? TagValueOrDefault("PCC", Text()) : Text("52");
            return MidText(c.hostSetup, at ? 12 : 14, 2);
        case 35: return !nm && c.swiped() ? c.track2 : Text();
        case 37:
            return c.txnType == TxnKind::VoidOrForce && !c.response.empty()
                       ? c.Field(c.response, 37)
                       : Text();
        case 38: return ApprovalCode(c);
        case 41: return at ? c.terminalSetup : LeftText(c.terminalSetup, 8);
        case 42: return at ? MidText(c.hostSetup, 14, 12) : MidTextFrom(c.terminalSetup, 9);
        case 46:
            if (ti) return TagValueOrDefault("TNr", "99");
            if (nm || LeftText(c.body, 2) == "05") return NetworkBinCode(c);
            return ProcFetch(BinKey);
        case 48: return TagValueOrDefault("CMK", Text());
        case 49: return settle || nm || ti ? Text() : TagValueOrDefault("CMI", "032");
        case 57: return b.variantI() ? Text() : RightText("00000000" + c.seqNumber, 8) + "0";
        case 60: return b.variantI() || c.processor == '@' ? Text() : Text("01");
        case 62: {
            if (!b.variantI() && c.processor == '@') return Text();
            const Text clean = GetFieldClean(0);
            return clean.empty() ? c.seqNumber : clean;
        }
        case 63:
            if (b.variantI()) return Text();
            if (c.processor != '@') return RightText(c.batchNumber, 3) + ProcFetch(BatchTotalsText);
            return AtField63();
        case 74:
        case 75:
        case 76:
        case 77:
        case 86:
        case 87:
        case 88:
        case 89: return b.variantI() ? Text() : NextTotalsItem(b.totals);
        case 97: {
            if (b.variantI()) return Text();
            const Text net = ProcFetch(BatchTotalAmount);
            return net.empty() ? Text("0") : net;
        }
        default: return Text();
    }
}

// The fields a later message of the transaction carries as its first did:
// the void's reference to its sale (37, 38), the card range's code (46),
// the request's first field or its sequence number (62) and the batch
// number (17, 63).
constexpr int32_t kCarried[] = {17, 37, 38, 46, 62, 63};

// The class digit of the type the sale a void takes was answered with.
Text RepliedClass(const IsoCall& c) {
    if (c.txnType != TxnKind::VoidOrForce) return Text();
    return MidText(MessageType(c.Field(c.response, 0)), 3, 1);
}

Text MessageTypeEntry(const Build& b, const Text& repliedClass) {
    const IsoCall& c = b.call;
    if (c.totalsInquiry && c.at()) {
        // The "@" host takes its totals inquiry as one text in place of a
        // message type.
        return MidTextFrom(c.body, 5) + c.seqNumber + MidText(c.hostSetup, 9, 3) + c.terminalSetup +
               MidText(c.hostSetup, 14, 12) + "   ";
    }
    Text type = LeftText(c.body, 4);
    if (!c.keepFinancial && LeftText(type, 2) == "02") SetCharAt(type, 2, '1');
    if (!c.givenApproval.empty()) {
        SetCharAt(type, 3, '2');
    } else if (c.txnType == TxnKind::VoidOrForce && repliedClass == "2") {
        SetCharAt(type, 3, '2');
    }
    int32_t header = 10;
    if (c.at()) header = 8;
    else if (c.letterI || (c.processor == '&' && c.cardType == "DI")) header = 0;
    if (header == 0) return type;
    Text head = LeftText(c.hostSetup, header);
    while (TextLength(head) < header) head += "0";
    return head + type;
}

}  // namespace

void DefaultRequestMessage(IsoCall& call) {
    if (!StartRequestMessage(call)) return;
    Build b{call, Text(), Text(), ProcFetch(BatchTotalsText)};
    RequestDateTime(call, b.date, b.time);
    const bool full = !call.networkMgmt && (call.totalsInquiry || call.settling());
    const int32_t last = full ? 128 : 64;
    const Text repliedClass = PutCarriedFields(call, last, kCarried, RepliedClass(call),
                                               [&b](int32_t f) { return FieldValue(b, f); });
    FinishRequestMessage(call, MessageTypeEntry(b, repliedClass));
}

}  // namespace nvx::iso
