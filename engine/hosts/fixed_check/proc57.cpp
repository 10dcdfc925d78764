// The entry of processor module "c" and all its operations: the fixed
// authorization record, the send mode and link settings, the approval test
// and the answer text, the training answer, and the settlement lines with
// their running CRC-16.
#include "hosts/fixed_check/proc57.h"

#include "core/amounts.h"
#include "core/control_chars.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/hex_check.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/operation_table.h"
#include "hosts/shared/record_fields.h"
#include "setup/setup.h"

namespace nvx {
namespace hostc {
namespace {

using ascii::kStx, ascii::kEtx, ascii::kLf, ascii::kCr;

// Answer texts.
constexpr int32_t kMsgApproved = 35;
constexpr int32_t kMsgAmountTooHigh = 730;
constexpr int32_t kMsgLinkApproval = 600;
constexpr int32_t kMsgTrainingApproval = 648;

constexpr int32_t kBatchLimit = 499;
constexpr int32_t kTrainingAmount = 3000;

// Detail line: its fixed length and the widths of its fields.
constexpr int32_t kDetailLength = 45;
constexpr int32_t kDetailAmountWidth = 10;
constexpr int32_t kHeaderAmountWidth = 12;
constexpr int32_t kCountWidth = 3;

struct ModuleState {
    // The running CRC of the settlement lines sent so far.
    int32_t crc = 0;
    // The request's amount did not fit its field: the exchange's local
    // answer refuses the request instead of sending it.
    bool amountRefused = false;
};

ModuleState& State() {
    static ModuleState state;
    return state;
}
void ResetState() { State() = ModuleState(); }
NVX_REGISTER_RESET(ResetState);

std::string Fetch(int slot) { return ProcFetch(slot); }
int32_t Num(int slot) { return ProcFetchNum(slot); }

// The text right-aligned in n characters with leading blanks; empty when it
// is longer than n.
std::string RightAlignedOrEmpty(const std::string& t, int32_t n) {
    if (TextLength(t) > n) return std::string();
    return SpaceText(n - TextLength(t)) + t;
}

void RequestField(std::string& record) {
    std::string fieldText = Fetch(FieldText);
    int32_t fieldIndex = Num(FieldIndex);
    const int32_t linkMode = Num(LinkMode);
    if (fieldIndex == -1) {
        if (linkMode == LinkKind::Dial) {
            ModuleState& st = State();
            record = AuthorizationRecord(Fetch(MessageHeader), StripEmbeddedCodes(GetField(1)),
                                         GetField(2), Fetch(TxnAmount));
            st.amountRefused = record.empty();
            fieldIndex = Num(FieldCount);
        }
        ProcStoreNum(-1, ResultStatus);
    } else if (Num(FieldKind) == 2) {
        ProcStoreNum(-1, ResultStatus);
    } else if (fieldIndex == -2 && linkMode == LinkKind::Dial) {
        // The record is whole and ends with CR: the exchange's separator
        // before the closing call would follow the CR.
        ProcStoreNum(-1, ResultStatus);
    }
    ProcStore(fieldText, FieldText);
    ProcStoreNum(fieldIndex, FieldIndex);
}

std::string ApprovalVerdict() {
    std::string reply = Fetch(ResponseText);
    if (Num(LinkMode) == LinkKind::Tcp) {
        ProcStore(LeftText(reply, 4), ApprovalList);
        ProcStoreNum(kMsgLinkApproval, ResultStatus);
        return " 0";
    }
    bool approved = false;
    if (Num(StatusCommand) != 0) {
        if (LeftText(reply, 1) == "~") reply = MidTextFrom(reply, 2);
        approved = LeftText(reply, 3) == "CR8" && MidText(reply, 30, 1) == "1";
        if (approved) WriteLog("approved!");
    }
    return approved ? "-1" : " 0";
}

std::string ReplyText() {
    std::string r = Fetch(ResponseText);
    if (Num(LinkMode) == LinkKind::Dial) {
        const int32_t p = FindText(r, "~~");
        if (p > 0) {
            if (TextLength(r) > p + 10) r = MidTextFrom(r, p + 2);
            const int32_t q = FindText(r, "~~");
            if (q > 0) r = LeftText(r, q - 1);
        }
        if (Num(StatusCommand) != 0 && Num(AuthOK) != 0) r = MidText(r, 12, 13);
    } else if (Num(AuthOK) != 0) {
        r = MidText(r, 8, 7);
    }
    return r;
}

std::string TrainingAnswer() {
    if (Num(LinkMode) != LinkKind::Dial) return std::string();
    // The simulated answer would carry the whole account into the batch and
    // the logs: it carries only its last four digits.
    const std::string account = GetField(Num(AccountField));
    return ZeroPadText(MessageText(kMsgApproved), 16) +
           ZeroPadText(MessageText(kMsgTrainingApproval), 5) + ZeroPadText(RightText(account, 4), 16) +
           FormatSignedNum(kTrainingAmount, 12);
}

void LinkSettings(std::string& result) {
    if (Num(LinkMode) != LinkKind::Dial) return;
    const int32_t settle = Num(SettleFlag);
    if (settle != 0) {
        result = "N";
        ProcStoreNum(0, SessionParityStrip);
        if (settle == 2) ProcStoreNum(3, SessionAckStyle);
        if (settle == 1 || settle == -1) ProcStoreNum(0, SessionExpectReply);
    }
    ProcStoreNum(0, SessionReusedLineWait);
}

void SettlementHeader(std::string& record) {
    ModuleState& st = State();
    st.crc = 0;
    std::string date = DateDigits("~");
    date = LeftText(date, 4) + (MidText(date, 5, 1) == "9" ? "19" : "20") + RightText(date, 2);
    std::string now = "~";
    const std::string time = CompactTime(now);
    const int32_t count = Num(TotalsCount);
    const std::string total = RightAlignedOrEmpty(FormatAmountText2(Fetch(BatchTotalAmount)), kHeaderAmountWidth);
    // A count or total wider than its field refuses the settlement before
    // anything is sent, never cut.
    if (count < 0 || count > 999 || total.empty()) {
        ProcStoreNum(0, SettleGoOn);
        ProcStore(MessageText(kMsgAmountTooHigh), ResponseText);
    }
    // One line to a block: each line goes out with its own LF.
    ProcStoreNum(kDetailLength, SettleBlockSize);
    record = std::string(1, kStx) + "AA8.4" +
             hostrec::LeftIn(MidText(Fetch(MessageHeader), 6, 10), 10) + date + time +
             FormatSignedNum(count, kCountWidth) + total;
}

void SettleDetail(std::string& record) {
    const std::string kind = Num(TxnType) == TxnKind::Return ? "R" : "T";
    const int32_t start = TextLength(record);
    std::string line = "T1" + FormatSignedNum(Num(SettleRecordNo), 3) + kind + SpaceText(39);
    // Every amount of the batch passed the request's narrower field.
    const std::string amount = RightAlignedOrEmpty(GetField(Num(AmountField)), kDetailAmountWidth);
    SetMidText(line, 7, 16, ZeroPadText(GetField(2), 16));
    SetMidText(line, 23, 10, amount.empty() ? SpaceText(kDetailAmountWidth) : amount);
    SetMidText(line, 33, 3, hostrec::LeftIn(TagValueOrDefault("CMR", ""), 3));
    SetMidText(line, 36, 2, hostrec::LeftIn(TagValueOrDefault("CMo", ""), 2));
    SetMidText(line, 38, 8, hostrec::LeftIn(TagValueOrDefault("CMP", ""), 8));
    // The positions are the line's own: a line put behind another one in
    // the same block starts where that one ended.
    record = LeftText(record, start) + LeftText(line, kDetailLength);
}

void SettleLineEnd(std::string& record) {
    ModuleState& st = State();
    ProcStoreNum(LinkRequest::SendAsIsWithParameters, LinkExitCode);
    if (Num(SettleTextEmpty) != 0) {
        const std::string crc = RightText("0000" + HexText(st.crc & 0xFFFF), 4);
        record = std::string(1, kEtx) + crc + std::string(1, kEtx) + std::string(1, kCr);
        ProcStoreNum(0, SettleState);
    } else {
        int32_t from = 1;
        if (Num(SettleRecordNo) < 0) {
            from = 2;
            ProcStoreNum(0, SettleRecordNo);
        }
        record += std::string(1, kLf);
        Crc16Text8005(MidTextFrom(record, from), st.crc);
    }
    ProcStore(std::string(), MessageHeader);
}

}  // namespace

std::string FixedAmount(const std::string& hundredths) {
    if (!AllDigits(hundredths) || TextLength(hundredths) > kHundredthsWidth) return std::string();
    return LeftText(ZeroPadText(hundredths, kHundredthsWidth), kAmountWidth);
}

std::string AuthorizationRecord(const std::string& setupItem, const std::string& reference,
                                const std::string& account, const std::string& hundredths) {
    const std::string amount = FixedAmount(hundredths);
    if (amount.empty()) return std::string();
    std::string a = ZeroPadText(account, kAccountWidth);
    if (a == std::string(kAccountWidth, '0')) a = SpaceText(kAccountWidth);
    return hostrec::LeftIn(setupItem, kMerchantWidth) + ZeroPadText(reference, kReferenceWidth) +
           a + amount + std::string(1, kCr);
}

}  // namespace hostc

void Proc57() {
    using namespace hostc;
    using hostrec::RecordOperation;
    hostrec::RunRecordOperation(
        {
            {ModuleOp::BuildHostMessage, [](RecordOperation& o) { RequestField(o.record); }},
            {ModuleOp::ApprovalCheck, [](RecordOperation& o) { o.result = ApprovalVerdict(); }},
            {ModuleOp::AnswerText, [](RecordOperation& o) { o.result = ReplyText(); }},
            // The host's whole reply, read by the answer operations.
            {ModuleOp::TrainingAnswer,
             [](RecordOperation& o) { o.result = hostrec::WholeTrainingReply(TrainingAnswer()); }},
            {ModuleOp::SettlementStart, [](RecordOperation& o) { SettlementHeader(o.record); }},
            {ModuleOp::BatchOperation,
             [](RecordOperation& o) { o.result = NumToText(kBatchLimit); }},
            {ModuleOp::SettlementRecord, [](RecordOperation& o) { SettleDetail(o.record); }},
            {ModuleOp::SettlementBlockEnd, [](RecordOperation& o) { SettleLineEnd(o.record); }},
            {ModuleOp::FramingChoice, [](RecordOperation& o) { o.result = "-0"; }},
            {ModuleOp::LinkParameters, [](RecordOperation& o) { LinkSettings(o.result); }},
            {ModuleOp::LocalDecision,
             [](RecordOperation& o) {
                 if (ProcFetchNum(LinkMode) == LinkKind::Dial)
                     ProcStoreNum(LinkRequest::SendAsIsWithParameters, LinkExitCode);
                 if (State().amountRefused) {
                     State().amountRefused = false;
                     o.result = "0" + MessageText(kMsgAmountTooHigh);
                 }
             }},
        },
        hostrec::OtherOperations::Answered);
}

NVX_REGISTER_PROCESSOR('c', Proc57);

}  // namespace nvx
