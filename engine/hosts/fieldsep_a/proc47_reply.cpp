// The reply side of module "Y": the approval verdict, the answer texts shown
// and stored, the host's reply simulated in training mode, the commercial-
// card indicator and whether a follow-up authorization can be sent.
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/fieldsep_a/proc47.h"
#include "hosts/shared/amount_widths.h"
#include "setup/setup.h"

namespace nvx::fsy {

namespace {

const Text kFsText(1, kFs);
const Text kEscText(1, kEsc);

// Answer texts of the reply.
constexpr int32_t MsgStatusAnswered = 629;
constexpr int32_t MsgHostRefused = 650;
constexpr int32_t MsgSettleRejected = 653;
constexpr int32_t MsgDeclined = 635;
constexpr int32_t MsgReferral = 609;

// The card-verification value is kept in no stored copy of the request:
// whether it came as a field of its own or as tagged data in field 0.
void MaskVerificationValue() {
    Text value = "CVV";
    const int32_t n = FindTagValue(value);
    if (n == -1) return;
    if (n >= 0) {
        if (!GetField(n).empty()) PutField("****", n);
        return;
    }
    // Tagged data: "<CVV>" stands at position -n - 1 of field 0 and its
    // value runs to the next "<" or to the end.
    Text field0 = GetField(0);
    const int32_t from = -n - 1 + 5;
    const int32_t next = FindTextFrom(from, field0, "<");
    const int32_t length = (next > 0 ? next : TextLength(field0) + 1) - from;
    if (length <= 0) return;
    field0 = LeftText(field0, from - 1) + "****" + MidTextFrom(field0, from + length);
    PutField(field0, 0);
}

}  // namespace

void ApprovalVerdictOp(YCall& call) {
    const Text& r = call.response;
    if (call.xLayout) {
        if (MidText(r, 52, 1) == "A") call.result = NumToText(-1);
    } else {
        // Only the host's answer approves, whatever the request code: a
        // request ("CU" among them) is refused when the host refused it.
        if (MidText(r, 6, 2) == "AA" || r == "94900" || (call.statusCommand != 0 && MidText(r, 4, 3) == "00C"))
            call.result = NumToText(-1);
        // A reply in the host's layout (five digits, then the answer
        // letters) is judged by its letters alone: neither a referral "NR"
        // nor a refusal whose text holds an approval word ("AUTH NO",
        // "APPROVED", "OK") approves.
        bool digits = TextLength(r) >= 5 && call.statusCommand == 0;
        for (int32_t i = 1; digits && i <= 5; ++i) digits = CharCodeAt(r, i) >= '0' && CharCodeAt(r, i) <= '9';
        if (digits) ProcStore("~", ApprovalList);
    }
    if (call.statusCommand == 0) MaskVerificationValue();
}

void ReplyTextOp(YCall& call) {
    const Text& r = call.response;
    call.result = r;
    // The terminal's own refusal is no host reply to be read at its places.
    if (hostrec::AnswersWideRequestRefusal(r)) return;
    if (call.xLayout) {
        const int32_t p = FindTextFrom(60, r, "@");
        if (p > 0) ProcStoreNum(p + 1, AVSPositionStore);
        return;
    }
    const int32_t p = FindText(r, kFsText);
    if (p > 0) {
        const int32_t q = FindText(MidTextFrom(r, p + 1), kFsText);
        ProcStoreNum(q > 0 ? p + q + 3 : 0, AVSPositionStore);
    }
    int32_t message = 0;
    if (ProcFetchNum(AuthOK) != 0) {
        if (call.statusCommand != 0) {
            message = MsgStatusAnswered;
        } else {
            call.result = MidText(r, 8, 6);
            if (p > 0) {
                Text reference = MidTextFrom(r, p + 1);
                const int32_t tilde = FindText(reference, "~");
                if (tilde > 0) reference = LeftText(reference, tilde - 1);
                ProcStore(reference, Result3);
            }
        }
    } else if (call.statusCommand != 0 && r == "96900X") {
        message = MsgSettleRejected;
    } else if (MidText(r, 4, 2) != "00") {
        call.result = MessageText(MsgHostRefused) + MidTextFrom(r, 4);
    } else if (MidText(r, 6, 2) == "ND") {
        message = MsgDeclined;
    } else if (MidText(r, 6, 2) == "NR") {
        message = MsgReferral;
    }
    if (message != 0) call.result = MessageText(message);
    WriteLog("Response:" + r);
    const int32_t g = FindText(r, kFsText + "013");
    if (call.linkMode == LinkKind::Dial && g > 0) call.result += " CVV" + MidText(r, g + 4, 1);
    WriteLog("To Gui:" + call.result);
}

void SimulatedReplyOp(YCall& call) {
    const int32_t authOK = ProcFetchNum(AuthOK);
    const int32_t mode = ProcFetchNum(OperatingMode);
    Text t = ProcFetch(AnswerText);
    // Where the address-verification letter stands: counted in the reply
    // as it finally reads, after the layout's prefix, so that the letter
    // the answer generator puts there never lands in the approval code.
    int32_t avsAt = 0;
    if (ProcFetchNum(AuthAnswerSwitch) != 0) {
        if (authOK == 0) {
            t = "N" + LeftText(t, 1);
            if (t != "ND") t = "NR";
        } else {
            t = "AA" + t;
            const int32_t avsField = ProcFetchNum(AvsPostalField);
            if (avsField != -1 && !GetField(avsField).empty()) {
                t += kFsText + kFsText + "YYY";
                avsAt = TextLength(t);
            }
        }
        t += "~00101~";
        if (FindText(call.record, kEscText + "0131") > 0 ||
            FindText(call.record, kFsText + "0131") > 0)
            t += kEscText + "013" + "M" + kEscText;
    } else if (call.statusCommand != 0) {
        t = "C000000";
    }
    if (call.xLayout) {
        t = SpaceText(51) + (authOK != 0 ? "A" : "D") + MidTextFrom(t, 3);
        if (avsAt > 0) avsAt += 50;
        if (authOK == 0) {
            t += RepeatChar(8, '0');
        } else if (mode != 0 &&
                   (call.txnType == TxnKind::None || call.txnType == TxnKind::C7Group)) {
            t = "00" + RepeatChar(23, '2');
            avsAt = 0;
        }
        SetMidTextAll(t, 1, LeftText(call.header, TextLength(t)));
    } else {
        t = "96500" + t;
        if (avsAt > 0) avsAt += 5;
        if (authOK != 0 && mode != 0 &&
            (call.txnType == TxnKind::None || call.txnType == TxnKind::C7Group))
            t += kFsText + RepeatChar(23, '2');
    }
    call.result = t;
    if (avsAt > 0) ProcStoreNum(avsAt, AVSPositionStore);
    // The reply is the host's whole message: the answer generator takes it
    // as it stands.
    ProcStoreNum(kWholeSimulatedReply, ResultStatus);
}

void CommercialCardOp(YCall& call) {
    Text v = "CMxCMX";
    const int32_t n = FindTagValue(v);
    if (!(ProcFetchNum(AuthorizeOKStore) == -1 && n != -1 &&
          (call.txnType == TxnKind::Sale || call.txnType == TxnKind::C7Group) &&
          call.firstMerchants()))
        return;
    int32_t p = FindText(call.response, kEscText + "001");
    if (p == 0) p = FindText(call.response, "~001");
    if (p == 0) return;
    const Text c = MidText(call.response, p + 4, 2);
    if (c == "00") return;
    // A card of a flagged range counts only for merchant 0 and only when
    // the request named no card kind of its own; codes 02 and 03 count
    // only without one in any case.
    if (!(call.cardFlag == 0 || (call.merchant == 0 && v.empty()))) return;
    if (c == "01" || c == "04" || c == "05")
        ProcStoreNum(-1, AnswerKindFlag);
    else if (c == "02" && v.empty())
        ProcStoreNum(-3, AnswerKindFlag);
    else if (c == "03" && v.empty())
        ProcStoreNum(-2, AnswerKindFlag);
}

void IncrementalSupportOp(YCall& call) {
    if (call.txnType == TxnKind::Completion &&
        (call.industry == Industry::Retail || call.industry == Industry::MailOrder ||
         call.industry == Industry::Hotel) &&
        call.incremental != 0)
        ProcStore(DateDigits(ProcFetch(CurrentDate)), TxnDate);
    if (call.xLayout || TextLength(TrimRightText(ProcFetch(PS2000Data))) <= 15) {
        call.result = "0";
        ProcStore("0", ResultStatus);
    }
}

}  // namespace nvx::fsy
