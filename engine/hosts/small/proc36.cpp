// Processor module "N": the AP-reply host. Requests are FS-separated with
// "#" before the address-check fields; approvals begin "AP" and keep a
// day-of-year group at characters 10-12. The settlement sends a header from
// the merchant's setup item and one comma-separated detail per stored sale.
#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/merchant_walk.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/operation_answer.h"

namespace nvx {
namespace {

const std::string kFsN(1, '\x1c');

// Message whose text may lead an approval, the approval code after its
// first blank.
constexpr int32_t MsgApprovedWordN = 35;

struct ApCall {
    int32_t op = 0;
    int32_t code = 0;
    std::string reply;
    std::string record;
    std::string result;
};

Text ApStatusLetter() {
    if (ProcFetchNum(CardParseResult) == 0) return "@";
    return ProcFetchNum(Track1Present) == 0 ? "A" : "W";
}

Text ApDayOfYear(const Text& date) {
    int32_t day = 0, running = 0;
    SplitDate(date, day, running);
    return FormatSignedNum(day, 3);
}

Text ApBody() {
    Text body = ProcFetch(MessageBody);
    if (ProcFetchNum(MerchantIndex) > 6 && !body.empty()) SetCharAt(body, 1, '0');
    return body;
}

void ApRequestField(ApCall& c) {
    Text text = ProcFetch(FieldText);
    const int32_t index = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);
    if (index == -1) {
        text = ApBody();
    } else if (kind == 3) {
        text = FormatAmountText2(text);
    } else if (kind == 5) {
        ProcStoreNum(-1, ResultStatus);
    } else if (kind == 6 || kind == 7) {
        ProcStore("#", HostRecordTail);
    } else if (index == -2) {
        if (RightText(c.record, 1) == kFsN) c.record = LeftText(c.record, TextLength(c.record) - 1);
    }
    ProcStore(text, FieldText);
}

void ApResult(ApCall& c) {
    const Text& reply = c.reply;
    c.result = reply;
    int32_t p = FindText(reply, MessageText(MsgApprovedWordN));
    if (p > 0)
        p = FindTextFrom(p, reply, " ") - 1;
    else
        p = FindText(LeftText(reply, 4), "AP");
    if (p != 0) {
        const Text code = MidText(reply, p + 2, 6);
        c.result = code + SpaceText(6 - TextLength(code));
    }
    ProcStoreNum(14, AVSPositionStore);
}

void ApTrainingReply(ApCall& c) {
    if (ProcFetchNum(AuthAnswerSwitch) == 0) return;
    c.result = ProcFetch(AnswerText);
    if (ProcFetchNum(AuthOK) != 0) {
        c.result = "AP" + c.result + kFsN + ApDayOfYear(TodayDate());
        const Text code = ProcFetch(RequestText);
        if (!code.empty() && FindText("C3 C5", code) > 0) SetMidText(c.result, 10, 3, "TXX");
    }
    ProcStoreNum(14, AVSPositionStore);
    // The reply is the host's whole message, its verdict in its first
    // characters: the answer generator puts nothing in front of it.
    c.result = hostrec::WholeTrainingReply(c.result);
}

void ApSettleHeader(ApCall& c) {
    const Text count = ProcFetch(TotalsCount);
    const Text m = ProcFetch(MerchantIdText);
    c.record = kFsN + MidText(m, 1, 4) + kFsN + TrimRightText(MidText(m, 5, 8)) + kFsN +
               MidTextFrom(m, 13) + kFsN + count + kFsN + count;
    c.result = count;
    ProcStoreNum(150, SettleBlockSize);
}

// One stored sale. The field before the last one belongs to the stored
// sale itself: its own field count says where it is, whatever request ran
// last through the field loop.
void ApSettleDetail(ApCall& c) {
    Text jd;
    if (c.code == 'b' || c.code == 'N')
        jd = MidText(c.reply, 10, 3);
    else if (ProcFetchNum(TxnType) == TxnKind::GAGroup || ProcFetchNum(TxnType) == TxnKind::Return)
        jd = "TXX";
    else
        jd = ApDayOfYear(ProcFetch(TxnDate));
    const int32_t industry = ProcFetchNum(IndustryClass);
    const Text extra = industry == Industry::Cruise || industry == Industry::Hotel
                           ? GetField(ProcFetchNum(FieldCount) - 1)
                           : Text();
    c.record += kFsN + ProcFetch(CardRouting) + "," + GetField(ProcFetchNum(AmountField)) + "," +
                ApStatusLetter() + ApBody() + "," + LeftText(ProcFetch(StoredApprovalText), 6) +
                "," + extra + "," + jd;
}

}  // namespace

void Proc36() {
    ApCall c;
    c.op = ProcFetchNum(OpCode);
    c.code = ProcFetchNum(ProcessorCode) & 0xFF;
    c.reply = ProcFetch(ResponseText);
    c.record = ProcFetch(HostRecord);
    switch (c.op) {
        case ModuleOp::BuildHostMessage:
            ApRequestField(c);
            break;
        case ModuleOp::ApprovalCheck: {
            // Only the host's approval status "AP" approves; a duplicate
            // ("AP DUP") does not, nor does a referral ("RE…", "REFER TO
            // ISSUER"), which the clerk sees refused with the host's text.
            const bool approved = LeftText(c.reply, 2) == "AP" && LeftText(c.reply, 6) != "AP DUP";
            c.result = NumToText(approved ? -1 : 0);
            break;
        }
        case ModuleOp::AnswerText:
            ApResult(c);
            break;
        case ModuleOp::TrainingAnswer:
            ApTrainingReply(c);
            break;
        case ModuleOp::SettlementStart:
            ApSettleHeader(c);
            break;
        case ModuleOp::StatusConversion:
            if (TextLength(c.reply) > 10 && LeftText(c.reply, 1) == " ") c.result = "-1";
            break;
        case ModuleOp::BatchOperation:
            c.result = "120";
            break;
        case ModuleOp::SettlementRecord:
            ApSettleDetail(c);
            break;
        case ModuleOp::SettlementBlockEnd:
            ProcStoreNum(0, SettleState);
            c.record = ProcFetch(MessageBody) + c.record;
            break;
        case ModuleOp::FramingChoice:
            if (ProcFetchNum(SettleFlag) != 0)
                c.result = "l";
            else if (ProcFetchNum(LinkMode) == LinkKind::Tcp && c.code == 'b')
                c.result = "-1";
            else
                c.result = ApStatusLetter();
            break;
        case ModuleOp::ResponseHandling:
            if (LeftText(ProcFetch(CardName), 1) == "J") {
                Text body = ProcFetch(MessageBody);
                if (!body.empty()) SetCharAt(body, 1, '0');
                ProcStore(body, MessageBody);
            }
            break;
        default:
            break;
    }
    ProcStore(c.result, ResultText);
    ProcStore(c.record, HostRecord);
}

NVX_REGISTER_PROCESSOR('N', Proc36);

}  // namespace nvx
