// The credit side of the Visa-format hosts, reply half: the approval test,
// the clerk's answer text with the reference and the card-verification
// result, the locally built reply of training mode, the response flag of
// group "001", the date patch and the reply reference.
#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/record_fields.h"
#include "hosts/visa/visa.h"
#include "hosts/visa/visa_auth.h"
#include "setup/setup.h"

namespace nvx {
namespace visa {

namespace {

const std::string kFsText(1, kFs);
const std::string kGsText(1, kGs);

char gResponseFlag = 0;  // the flag character operation `NextMessageBody` (9) last found
void ResetAuthReply() { gResponseFlag = 0; }
NVX_REGISTER_RESET(ResetAuthReply);

void ApprovalOp(AuthCall& c) {
    const Text& r = c.reply;
    int32_t verdict = 0;
    if (c.status != 0) {
        if (MidText(r, 35, 1) == "G") verdict = -1;
    } else {
        // The value went to the host; the request keeps no copy of it.
        Text tag = "CVV";
        const int32_t field = FindTagValue(tag);
        if (field >= 0 && !GetField(field).empty()) PutField("****", field);
        if (ApprovingCode(r, 18) &&
            AnswersRequest(r, MidText(c.header, 22, 8), ProcFetch(SequenceNumber)))
            verdict = -1;
    }
    c.result = NumToText(verdict);
    // The response code decides: no word of the reply's text may approve
    // what the code declined.
    ProcStore("~", ApprovalList);
}

// The 22-character settlement value kept from an approved reply.
Text SettlementValue(const Text& t) {
    Text x = LeftText(t, 1) + MidText(t, 15, 2);
    if (TextLength(t) < 50) return x + RepeatChar(15, '0') + SpaceText(4);
    x += MidTextFrom(t, 46);
    int32_t p = FindText(x, kFsText);
    int32_t after = p;
    if (p == 0) {
        p = 19;
        after = 18;
    }
    Text out = LeftText(x, p - 1);
    if (TextLength(out) < 18) out += RepeatChar(18 - TextLength(out), '0');
    out += MidText(x, after + 1, 4) + SpaceText(4);
    return LeftText(out, 22);
}

void AnswerTextOp(AuthCall& c) {
    const Text& r = c.reply;
    c.result = r;
    int32_t avs = 0;
    if (c.status != 0) {
        if (TextLength(r) > 35) c.result = MidTextFrom(r, 35);
    } else if (ProcFetchNum(AuthOK) != 0) {
        if (TextLength(r) > 20) {
            const Text t = MidText(r, 4, 28) + MidText(r, 38, 17) + MidTextFrom(r, 68);
            c.result = MidText(t, 17, 6);
            if (ProcFetchNum(AccountField) != -1) ProcStore(SettlementValue(t), Result3);
            avs = 54;
            c.result += MidText(r, 55, 12);
        } else {
            c.result = RightText(r, 6);
        }
        if (avs != 0) ProcStoreNum(avs, AVSPositionStore);
        WriteLog("Response:" + r);
        int32_t p = FindText(r, kFsText + "007");
        if (p == 0) p = FindText(r, kGsText + "007");
        if (p > 0) c.result += " CVV" + MidText(r, p + 4, 1);
    } else if (TextLength(r) > 40) {
        c.result = MidText(r, 18, 2) + ":" + TrimLeftText(MidText(r, 38, 16));
    }
    WriteLog("To Gui:" + c.result);
}

void LocalReplyOp(AuthCall& c) {
    const Text answer = ProcFetch(AnswerText);
    Text now;
    const Text d = DateDigits("~") + CompactTime(now);
    const int32_t approved = ProcFetchNum(AuthOK);
    if (c.status != 0) {
        c.result = "K1.ZR@@@@" + FormatSignedAmount(MidText(c.record, 18, 9), 9) +
                   FormatSignedAmount(MidText(c.record, 59, 16), 16) + "GB00" +
                   ProcFetch(SettleBatchRef) + "_ACCEPTED" + SpaceText(16);
        ProcStoreNum(45, ResultStatus);
        return;
    }
    Text code = SpaceText(6);
    Text codeChar = "5";
    Text address = "N";
    if (approved != 0) {
        code = hostrec::LeftIn(answer, 6);
        codeChar = "0";
        address = "X";
    }
    const Text market = c.industry == Industry::AutoRental ? "A" : (c.industry == Industry::Hotel ? "H" : " ");
    const Text text = hostrec::LeftIn(answer, 16);
    const Text seq4 = RightText(ProcFetch(SequenceNumber), 4);
    Text w;
    if (c.type == TxnKind::VoidOrForce || c.type == TxnKind::AmountChange) {
        w = "E" + MidText(c.reply, 2, 1) + ".E" + MidText(c.reply, 5, 4) + MidText(c.reply, 9, 4) +
            "5" + seq4 + "0" + codeChar + code + d + text + address +
            FormatSignedAmount(code, 12) + market + RepeatChar(15, '0') + kFsText +
            LeftText(code, 4) + kFsText;
    } else if (c.type == TxnKind::GAGroup || c.type == TxnKind::Return) {
        const Text h = KeyedText(4, c.merchant);
        w = "E0.E" + MidText(h, 22, 8) + "5" + seq4 + "0" + codeChar + code + d + text +
            address + FormatSignedAmount(d, 12) + market + RepeatChar(15, '0') + kFsText +
            LeftText(code, 4) + kFsText;
    } else {
        // The reply answers the header this request carries (slot 50, the
        // one the approval test compares the reply with). The record slot
        // holds no header when the answer is made before anything is sent
        // (a sale under the floor limit), so the reference is never read
        // from there: a reply built from it answered another request.
        // A sale the host never saw has no transaction identifier of the
        // host's: it settles with the zeros of the other local replies (an
        // identifier made of header characters is no number, and the
        // settlement host refuses the detail that carries it).
        const Text& h = c.header;
        w = "E" + MidText(h, 2, 1) + ".E" + MidText(h, 22, 4) + MidText(h, 26, 4) + "5" + seq4 +
            "0" + codeChar + code + d + text + address + FormatSignedAmount(code, 12) + market +
            RepeatChar(15, '0') + kFsText + LeftText(code, 4) + kFsText;
    }
    if (approved != 0 && (c.type == TxnKind::None || c.type == TxnKind::Sale || c.type == TxnKind::C7Group))
        hostrec::PlaceAt(w, 39, MidText(w, 20, 6) + " " + MessageText(MsgApprovedWord), 15);
    c.result = w;
    // The reply is a whole host message: the answer generator puts nothing
    // in front of it, so the approval test reads the code where a host's
    // reply has it.
    ProcStoreNum(kWholeSimulatedReply, ResultStatus);
}

void ResponseFlagOp(AuthCall& c) {
    Text list = "CMxCMX";
    const int32_t found = FindTagValue(list);
    if (ProcFetchNum(AuthorizeOKStore) == -1 && found != -1 && (c.type == TxnKind::Sale || c.type == TxnKind::C7Group) &&
        (c.merchant == 0 || c.merchant == 1)) {
        int32_t p = FindText(c.reply, kFsText + "001");
        if (p == 0) p = FindText(c.reply, "~001");
        if (p > 0) {
            const Text f = MidText(c.reply, p + 4, 1);
            gResponseFlag = f.empty() ? 0 : f[0];
            const bool empty = list.empty();
            int32_t value = 1;  // 1: nothing to store
            const int32_t purchase = ProcFetchNum(PurchaseCardFlag);
            auto byFlag = [&]() {
                if (f == "S" || f == "D" || f.empty()) value = -1;
                else if (f == "R" && empty) value = -3;
                else if (f == "B" && empty) value = -2;
            };
            if (f != "0" && purchase == 0)
                byFlag();
            else if (f != "0" && purchase != 0 && c.merchant == 0 && empty)
                byFlag();
            if (value != 1) ProcStoreNum(value, AnswerKindFlag);
        }
    }
    WriteLog("Response Flag:" + (gResponseFlag == 0 ? Text() : Text(1, gResponseFlag)));
}

}  // namespace

bool ApprovingCode(const std::string& reply, int32_t pos) {
    if (TextLength(reply) < pos + 1) return false;
    const Text code = MidText(reply, pos, 2);
    return code == "AA" || code == "00" || code == "85";
}

bool AnswersRequest(const std::string& reply, const std::string& header,
                    const std::string& sequence) {
    return MidText(reply, 5, 8) == header && MidText(reply, 14, 4) == RightText(sequence, 4);
}

void AuthReplyOp(AuthCall& c) {
    switch (c.op) {
        case ModuleOp::ApprovalCheck:
            ApprovalOp(c);
            break;
        case ModuleOp::AnswerText:
            AnswerTextOp(c);
            break;
        case ModuleOp::TrainingAnswer:
            LocalReplyOp(c);
            break;
        case ModuleOp::NextMessageBody:
            ResponseFlagOp(c);
            break;
        case ModuleOp::ReversalDecision:
            if (c.processor == kCodeV && c.industry == Industry::MailOrder && c.type == TxnKind::Completion) {
                Text r = c.reply;
                hostrec::PlaceAt(r, 26, LeftText(DateDigits(ProcFetch(CurrentDate)), 4), 4);
                ProcStore(r, ResponseText);
            }
            break;
        case ModuleOp::ExchangeStep26:
            c.result = MidText(c.reply, 5, 8) + MidText(c.reply, 14, 4);
            break;
        default:
            break;
    }
}

}  // namespace visa
}  // namespace nvx
