// Processor module "O": the RQ host. Requests are FS-separated records that
// begin "RQ" (an ordinary request) or "CR" (one that refers to an earlier
// transaction) behind the merchant's 21-place terminal item; the reply
// carries a two-digit code at characters 3-4, and the batch is closed with a
// "BC" record that names the product and its version.
#include "batch/settlement.h"
#include "core/amount_totals.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/record_fields.h"

namespace nvx {
namespace {

const std::string kFsO(1, '\x1c');

// Message whose text leads the simulated answer to a status request.
constexpr int32_t MsgRqStatusWord = 693;

// Each amount of the batch-close record.
constexpr hostrec::AmountField kRqCloseAmount{"O", "BC batch-close record", "amount", 8};

struct RqCall {
    int32_t op = 0;
    std::string record;
    std::string result;
};

// The earlier transaction's reference, out of its stored record: the six
// digits behind "SEQ" or behind " S ".
Text RqReference(const Text& stored) {
    const Text ref = MidText(stored, 5, 16);
    if (LeftText(ref, 3) == "SEQ") return MidText(ref, 5, 6);
    if (MidText(ref, 8, 3) == " S ") return MidText(ref, 11, 6);
    return Text();
}

Text RqTypeDigit(int32_t type) {
    if (type == TxnKind::C7Group) return "1";
    if (type == TxnKind::GAGroup || type == TxnKind::Return || type == TxnKind::VoidOrForce)
        return "3";
    return "2";
}

// The merchant's product code, sent only by merchants above 6: "P" goes
// before a value that does not already say its kind.
Text RqProductValue() {
    std::string tag = "PR6";
    if (FindTagValue(tag) == -1) return Text();
    const Text value = TrimLeftText(tag);
    if (value.empty()) return Text();
    const Text first = LeftText(value, 1);
    if (first == "M" || first == "P" || first == "I") return value;
    return "P" + value;
}

Text RqAmountBlock(const Text& amount, int32_t count) {
    const bool reference = ProcFetchNum(ResendRecord) != 0;
    Text block = kFsO;
    if (reference)
        block += GetFieldAmount(count + 2) + amount;
    else
        block += amount + kFsO + "000";
    Text now;
    block += kFsO + ProcFetch(MessageBody) + kFsO + DateWithSlash("~") + CompactTime(now) + kFsO;
    if (reference) {
        block += MidText(GetField(count + 1), 6, 6);
    } else {
        const int32_t approval = ProcFetchNum(ApprovalCodeField);
        block += RqTypeDigit(ProcFetchNum(TxnType)) + kFsO +
                 (approval == -1 ? Text() : GetField(approval)) + kFsO;
    }
    block += kFsO + kFsO + kFsO;
    if (ProcFetchNum(MerchantIndex) > 6) block += RqProductValue();
    block += kFsO + "C  " + kFsO;
    block += FormatSignedAmount(SubNumText(ProcFetch(SequenceNumber), "1"), 6) + kFsO;
    return block;
}

void RqRequestField(RqCall& c) {
    Text text = ProcFetch(FieldText);
    int32_t index = ProcFetchNum(FieldIndex);
    const int32_t kind = ProcFetchNum(FieldKind);
    const int32_t count = ProcFetchNum(FieldCount);
    const int32_t industry = ProcFetchNum(IndustryClass);
    if (index == -1) {
        if (ProcFetchNum(ResendRecord) != 0)
            text = "CR" + kFsO + RqReference(GetField(count + 1));
        else
            text = "RQ";
        text += kFsO + ProcFetch(TraceNumber);
    } else if (kind == 2) {
        ProcStore("=", HostRecordTail);
        text = RightText(text, 2) + LeftText(text, 2);
    } else if (kind == 3) {
        text = RqAmountBlock(text, count);
    } else if (kind == 6) {
        text = RightText(SpaceText(9) + text, 9);
    } else if (kind == 7) {
        const Text last9 = RightText(c.record, 9);
        if (industry == Industry::MailOrder)
            text = "A" + RightText(SpaceText(5) + text, 5) + last9 + SpaceText(4) + kFsO;
        else if (industry == Industry::Retail && ProcFetchNum(CardParseResult) == 0)
            text = "Z" + SpaceText(5) + last9 + SpaceText(4) + kFsO;
        c.record = LeftText(c.record, TextLength(c.record) - 11);
        index = 99;
    }
    ProcStore(text, FieldText);
    ProcStoreNum(index, FieldIndex);
}

void RqResult(RqCall& c) {
    const Text reply = ProcFetch(ResponseText);
    const Text code = MidText(reply, 3, 2);
    c.result = reply;
    if (code == "01" || code == "02")
        c.result = MidText(reply, 6, 6) + MidText(reply, 15, 6);
    else if (code == "03")
        c.result = MidText(reply, 14, 6);
}

void RqTrainingReply(RqCall& c) {
    if (ProcFetchNum(AuthAnswerSwitch) != 0) {
        const Text answer = ProcFetch(AnswerText);
        if (ProcFetchNum(AuthOK) == 0) {
            c.result = "RS10" + answer;
        } else {
            Text now;
            c.result = "RS01A" + answer + " S " + CompactTime(now);
        }
    } else if (ProcFetchNum(StatusCommand) != 0) {
        c.result = MessageText(MsgRqStatusWord) + "99999999";
    }
    // The reply is the host's whole message, read at its fixed places:
    // the answer generator puts nothing in front of it.
    c.result = hostrec::WholeTrainingReply(c.result);
}

void RqFraming(RqCall& c) {
    Text header = SpaceText(21);
    LeftJustifyInto(header, KeyedText(4, ProcFetchNum(MerchantIndex)));
    c.record = header + kFsO + c.record;
    c.result = "-2";
}

// Counts of the batch: the codes ending in 1, 5, T, O, A, N and 2 and those
// ending in 3, R and F, from the credit half and the debit half of the list.
void RqBatchCounts() {
    const Text list = ProcFetch(TotalsKeyTable);
    const int32_t half = TextLength(list) / 2;
    static constexpr int32_t kPositions[] = {1, 5, 9, 10, 11, 13, 2, 3, 8, 17};
    int32_t a = 0, b = 0;
    for (int32_t h = 0; h < 2; ++h) {
        for (int32_t i = 0; i < 10; ++i) {
            Text count;
            AmountTotals(0, 20, CharCodeAt(list, h * half + kPositions[i]), count);
            (i < 7 ? a : b) += TextToNum(count);
        }
    }
    ProcStore(TrimLeftText(NumToText(a)), BatchSaleCount);
    ProcStore(TrimLeftText(NumToText(b)), TotalsCount);
}

void RqBatchClose(RqCall& c) {
    const Text seq = ProcFetch(SequenceNumber);
    const Text returns = AbsNumText(ProcFetch(TotalsCount));
    const Text sales = ProcFetch(BatchSaleCount);
    const Text total = ProcFetch(BatchTotalAmount);
    // Counts have four places and amounts theirs: a batch whose figures do
    // not fit is not closed with the host, as it would book figures that are
    // not the batch's.
    const Text returnsAmount = AbsNumText(ProcFetch(TotalsSubAmount));
    const Text salesAmount = AbsNumText(ProcFetch(TotalsNetAmount));
    const Text allCount = NumToText(TextToNum(returns) + TextToNum(sales));
    for (const Text& amount : {returnsAmount, salesAmount, AbsNumText(total)}) {
        const Text wide = hostrec::TooWide(kRqCloseAmount, amount);
        if (!wide.empty()) {
            RefuseSettlementFigures(wide);
            return;
        }
    }
    for (const Text& count : {returns, sales, allCount}) {
        if (!hostrec::FitsIn(count, 4)) {
            RefuseSettlementFigures("count " + TrimLeftText(count) +
                                    " wider than the batch close's 4 places");
            return;
        }
    }
    Text now;
    Text record = "BC" + kFsO + FormatSignedNum(TextToNum(seq) + 1, 6) + kFsO + DateWithSlash("~") +
                  CompactTime(now) + kFsO + kFsO + kFsO;
    record += FormatSignedAmount(returns, 4);
    record += kFsO + hostrec::AmountText(kRqCloseAmount, returnsAmount);
    record += kFsO + FormatSignedNum(TextToNum(sales), 4);
    record += kFsO + hostrec::AmountText(kRqCloseAmount, salesAmount);
    record += kFsO + "0000" + kFsO + "00000000";
    record += kFsO + FormatSignedNum(TextToNum(allCount), 4);
    record += kFsO + (AmountSign(total) < 0 ? "-" : "") +
              hostrec::AmountText(kRqCloseAmount, AbsNumText(total));
    record += kFsO + "NORVALE" + "2.51";
    record += kFsO + FormatSignedNum(TextToNum(seq) - 1, 6) + kFsO;
    ProcStore(record, SettleHeader);
    c.record = record;
    c.result = record;
}

}  // namespace

void Proc37() {
    RqCall c;
    c.op = ProcFetchNum(OpCode);
    c.record = ProcFetch(HostRecord);
    switch (c.op) {
        case ModuleOp::BuildHostMessage:
            RqRequestField(c);
            break;
        case ModuleOp::ApprovalCheck:
            c.result = NumToText(MidText(ProcFetch(ResponseText), 3, 1) == "0" ? -1 : 0);
            break;
        case ModuleOp::AnswerText:
            RqResult(c);
            break;
        case ModuleOp::TrainingAnswer:
            RqTrainingReply(c);
            break;
        case ModuleOp::SettlementStart:
            RqBatchClose(c);
            break;
        case ModuleOp::SettlementBlockEnd:
            ProcStoreNum(0, SettleState);
            break;
        case ModuleOp::FramingChoice:
            RqFraming(c);
            break;
        case ModuleOp::SettlementProgramStart:
            ProcStoreNum(-1, CaptureMode);
            break;
        case ModuleOp::LinkParameters:
            ProcStoreNum(0, SessionEndDecision);
            break;
        case ModuleOp::SettlementTotals:
            RqBatchCounts();
            break;
        default:
            break;
    }
    ProcStore(c.record, HostRecord);
    ProcStore(c.result, ResultText);
}

NVX_REGISTER_PROCESSOR('O', Proc37);

}  // namespace nvx
