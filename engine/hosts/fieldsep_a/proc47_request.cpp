// The request of module "Y", built field by field as the host exchange hands
// the request fields over. The amount field carries the block of entry codes
// and the additional-data section; in the X layout the amount field rebuilds
// the whole record in the host's fixed positions instead.
#include "core/amounts.h"
#include "core/comms_trace.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/fieldsep_a/proc47.h"
#include "hosts/shared/amount_widths.h"

namespace nvx::fsy {

namespace {

const Text kFsText(1, kFs);
const Text kEscText(1, kEsc);

// The amount field: the amount, and a reversal's amount first authorized.
constexpr hostrec::AmountField kRequestAmount{"Y", "request amount field", "amount", 7};
constexpr hostrec::AmountField kEarlierTotal{"Y", "reversal amount field",
                                             "amount first authorized", 7};

// Field kinds the host exchange passes in FieldKind.
constexpr int32_t kAccountKind = 1;
constexpr int32_t kAmountKind = 3;
constexpr int32_t kOtherKind = 99;

// The request whose amount field is the last one sent.
constexpr int32_t kEndOfFields = 99;

Text PadOrCut(const Text& t, int32_t n) {
    Text out = LeftText(t, n);
    return out + SpaceText(n - TextLength(out));
}

bool HasNonBlank(const Text& t) { return TextLength(TrimLeftText(TrimRightText(t))) > 0; }

// Everything the amount field's parts share.
struct AmountField {
    Text text;
    int32_t avs = 0;  // IdFieldsFlag: the address-verification fields go along
    Text rer;         // tag "RER"
    Text presence;    // presence code p
    Text leadGroup;   // "0011" or empty
};

void OpeningCall(YCall& call) {
    if (call.incremental == 1 || call.reversal == 1) {
        // The follow-up of an earlier authorization goes as keyed data.
        call.cardParse = 0;
        ProcStoreNum(0, CardParseResult);
    }
    if (call.linkMode == LinkKind::Dial) ProcStore(Text(), HeaderTail);
    if (!call.xLayout) return;

    int32_t m = call.merchant;
    if (m == 2 || m == 4)
        m = 5;
    else if (m == 3)
        m = 2;
    const Text body = RepeatChar(1, 48 + m) + "12";
    ProcStore(body, MessageBody);

    Text w = ProcFetch(LastResponseText);
    if (TextLength(w) < 46) w = RepeatChar(45, '0') + "1";
    if (FindText(MidText(w, 42, 5), " ") > 0) SetMidText(w, 42, 5, "00000");
    const Text v = call.industry == Industry::MailOrder
                       ? Text("0000100001")
                       : MidText(w, 42, 5) + RightText(call.sequence, 5);
    Text now = "~";
    call.header = CompactTime(now) + call.sequence + LeftText(ProcFetch(MerchantIdText), 4) + body +
                  MidTextFrom(call.header, 4) + v;
    ProcStore(call.header, MessageHeader);
}

// The CVV2 group closes the section. Whichever road adds it, the trace is
// told where the value stands in the sent block (STX, header, record, FS,
// the amount text so far, FS, "0131"), so that it never shows the value.
void AddCvv2Group(const YCall& call, AmountField& f) {
    const Text c = Cvv2Group(TagValueOrDefault("CVV", Text()));
    const int32_t n = TextLength(call.record) + TextLength(call.header) + TextLength(f.text) + 8;
    ProcStore(std::to_string(n) + ":4", CVV2Value);
    f.text += kFsText + c + kEscText;
}

// The section of additional-data groups behind the codes of an ordinary
// authorization, for merchants 0 and 1 and for reversals other than 1.
void StandardSection(YCall& call, AmountField& f) {
    WriteLog("Amount :  Reversal:" + NumToText(call.reversal));
    WriteLog("Amount :  Incremental:" + NumToText(call.incremental));
    if (!(call.merchant <= 1 && call.reversal != 1)) return;

    const bool lead = !f.leadGroup.empty() && ProcFetchNum(CAPendingSwitch) == 1;
    const Text addendum = ProcFetch(AddendumSetupText);
    const bool addendumGroups = call.keyed() && call.industry == Industry::MailOrder &&
                                call.firstMerchants() && !addendum.empty() && f.rer != "Y";
    bool cvvAdded = false;
    if (lead) {
        f.text += kEscText + f.leadGroup;
        if (addendumGroups) {
            f.text += kFsText + "002" + addendum;
            if (call.merchant == 1) f.text += kFsText + "003" + "12506";
        }
        if (call.keyed() && call.firstMerchants() && call.txnType != TxnKind::Return &&
            call.industry != Industry::Retail && FindText(GetField(0), "<CMN>") > 0) {
            AddCvv2Group(call, f);
            cvvAdded = true;
        }
    } else {
        f.text += kEscText;
        if (addendumGroups) {
            f.text += "002" + addendum;
            if (call.merchant == 1) f.text += kFsText + "003" + "12506";
        }
        if (call.keyed() && call.firstMerchants() && call.industry == Industry::MailOrder &&
            call.txnType != TxnKind::Return) {
            AddCvv2Group(call, f);
            cvvAdded = true;
        }
    }
    if (!cvvAdded) f.text += kEscText;
    if (RightText(f.text, 2) == kEscText + kEscText)
        f.text = LeftText(f.text, TextLength(f.text) - 2);
}

// The X layout: the record is rebuilt in HostRecord and the field itself is
// not appended.
void XLayoutRecord(YCall& call, const AmountField& f) {
    if (call.keyed()) call.record.clear();
    const Text q = call.industry == Industry::MailOrder ? "0" : "2";
    call.record = "2" + q + ZeroPadText(std::to_string(TextLength(call.record)), 2) + "000" +
                  SpaceText(15) + "3" + call.record;
    const Text n = f.presence == "1" ? "N" : "P";
    const Text t = call.incremental == 1 ? "I" : (call.reversal == 1 ? "R" : "P");
    // The account and the date both come from the first request field.
    const Text field0 = GetField(0);
    const Text d = LeftText(field0, 4);
    // The account runs into the date and amount digits behind it: the
    // traces are told it, so that they hide it there too.
    RememberAccountForMasking(TrimRightText(LeftText(field0, 19)));
    call.record = PadOrCut(field0, 19) + RightText(d, 2) + LeftText(d, 2) + LeftText(f.text, 7) +
                  "0000" + call.sequence + t + n + f.presence + call.record;
    if (call.incremental == 1 || call.reversal == 1)
        call.record += "@" + (call.incremental == 1 ? ProcFetch(SummaryTotal) : Text("00"));
    Text h;
    if (((call.merchant == 0 && ProcFetchNum(CAPendingSwitch) == 1) || call.incremental == 1 ||
         call.reversal == 1) &&
        (call.txnType == TxnKind::None || call.txnType == TxnKind::C7Group) &&
        call.industry != Industry::Hotel && call.industry != Industry::AutoRental &&
        call.merchant == 0)
        h = "0011";
    h += "002" + Text("08");
    call.record += "#" + h + "#";
    ProcStoreNum(-1, ResultStatus);
}

void AmountFieldCall(YCall& call, Text& text, int32_t& index) {
    AmountField f;
    f.avs = ProcFetchNum(AvsRequested);
    if (call.reversal != 0) {
        f.text = ProcFetch(StoredNewTotal);
        index = kEndOfFields;
    } else {
        f.text = call.amount;
    }
    f.rer = TagValueOrDefault("RER", Text());
    if (f.rer == "Y" && call.industry == Industry::MailOrder)
        f.presence = "2";
    else if (call.industry == Industry::Retail && call.txnType == TxnKind::Sale)
        f.presence = "0";
    else if (call.keyed() && (call.industry == Industry::MailOrder || f.avs != 0))
        f.presence = "1";
    else
        f.presence = "0";
    const Text g36 =
        "001201N" + PadOrCut(ProcFetch(AvsZip), 9) + PadOrCut(ProcFetch(AvsStreet), 20);

    // The amount and a reversal's earlier total have their fixed places: a
    // wider one refuses the request (`LocalDecision`) rather than go out cut.
    f.text = hostrec::RequestAmountText(kRequestAmount, f.text);
    const Text ps2000 = ProcFetch(PS2000Data);
    if ((HasNonBlank(ps2000) && call.incremental == 1) || call.reversal != 0) {
        f.text += PadOrCut(ps2000, 23);
        if (call.incremental == 1) {
            f.text += ProcFetch(SummaryTotal);
        } else {
            const Text earlier = ProcFetch(StoredPreviousTotal);
            f.text += LeftText(ProcFetch(StoredApprovalText), 6) +
                      hostrec::RequestAmountText(kEarlierTotal, earlier);
        }
    } else {
        const Text e = call.keyed() ? "1" : "2";
        const Text q = call.keyed() && call.industry == Industry::MailOrder ? "3" : "0";
        f.text += "000000" + e + f.presence + "4" + q;
        if (f.avs != 0) f.text += kFsText + "036" + g36;
        if (call.industry == Industry::Hotel || call.industry == Industry::AutoRental) {
            if (f.avs == 0) f.text += kFsText;
            f.text += kFsText + ProcFetch(SummaryTotal);
        }
        if (call.merchant <= 1 || call.xLayout) f.leadGroup = "0011";
    }
    if (call.xLayout) {
        XLayoutRecord(call, f);
    } else {
        StandardSection(call, f);
    }
    text = f.text;
}

}  // namespace

Text Cvv2Group(const Text& value) {
    const Text v = UpperText(TrimLeftText(TrimRightText(value)));
    if (v.empty() || v == "BBBB") return "0130" + SpaceText(4);
    if (v == "IIII") return "0132" + SpaceText(4);
    if (v == "NNNN") return "0139" + SpaceText(4);
    if (TextLength(v) == 4) return "0131" + v;
    return "0131" + v + " ";
}

void RequestFieldOp(YCall& call) {
    Text text = ProcFetch(FieldText);
    int32_t index = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);

    if (index == -1) {
        hostrec::StartRequestWidths();
        OpeningCall(call);
    } else if (index == -2) {
        // The record ends with its last field (the amount's section, or
        // the X layout's record): the closing call adds nothing, so the
        // separator the exchange puts before every call stays out.
        ProcStoreNum(-1, ResultStatus);
    } else if (kind == kOtherKind && ProcFetch(FieldTableText) == "CVV") {
        // The verification value travels only inside the amount field's
        // CVV2 group, never as a field of its own.
        text.clear();
        ProcStore(Text(), HostRecordTail);
    } else {
        if (call.xLayout) ProcStore(Text(), HostRecordTail);
        if (kind == kAccountKind) {
            if (!call.keyed()) text = (ProcFetchNum(Track1Present) != 0 ? "%" : ";") + text + "?";
        } else if (kind == kAmountKind) {
            AmountFieldCall(call, text, index);
        } else if (kind == 5 || kind == 6 || kind == 7) {
            ProcStoreNum(-1, ResultStatus);
        }
    }
    ProcStore(text, FieldText);
    ProcStoreNum(index, FieldIndex);
    call.result = text;
}

}  // namespace nvx::fsy
