// Processor module "Q": the module entry, the approval verdict, the reply
// text, the training reply, the settlement control records and the small
// operations of the message sender and the host exchange.
#include "hosts/fleet/proc39.h"

#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/approval_words.h"
#include "hosts/shared/operation_answer.h"
#include "hosts/shared/operation_table.h"
#include "setup/setup.h"

namespace nvx {
namespace fleetq {

namespace {

const std::string kFsText(1, kFs);

Call EnterCall() {
    Call c;
    c.op = ProcFetchNum(OpCode);
    c.cardType = ProcFetch(CardTypeCode);
    c.type = ProcFetchNum(TxnType);
    c.payment = ProcFetchNum(PaymentType);
    c.request = ProcFetch(RequestText);
    c.body = ProcFetch(MessageBody);
    c.section2 = ProcFetch(MerchantIdText);
    c.record = ProcFetch(HostRecord);
    c.reply = ProcFetch(ResponseText);
    c.yes = ProcFetch(YesLetter);
    c.industry = ProcFetchNum(IndustryClass);
    return c;
}

// Every call ends here, whatever the operation.
void ExitCall(const Call& c) { hostrec::AnswerOperation(c.out, c.record); }

// A reply whose first character is the host's status digit approves on any
// digit but "1"; status "1" refuses whatever text follows it ("10NOT
// APPROVED", "10APPROVED BY VOICE ONLY"). Only a reply without a status digit
// is read for the host's approval text, and then as a word of its own ("NOT
// APPROVED" is no approval). Letters and control bytes do not approve: the
// engine's own "no answer" text, a garbled reply or an empty one would
// otherwise book the sale as approved. The verdict is final; the engine's
// approval words do not judge this host's replies again.
void ApprovalOp(Call& c) {
    const int32_t first = CharCodeAt(c.reply, 1);
    const bool status = first >= '0' && first <= '9';
    const bool approved =
        status ? first != '1' : hostrec::HoldsWord(c.reply, MessageText(MsgHostApproved));
    c.out = NumToText(approved ? -1 : 0);
    ProcStore("~", ApprovalList);
}

void BankMsgOp(Call& c) {
    c.out = c.reply;
    ProcStoreNum(63, AVSPositionStore);
    const bool debit = LeftText(c.request, 2) == "Db";
    if (ProcFetchNum(AuthOK) == 0 || debit) {
        // The host's status characters go; a refusal that begins with no
        // digit did not come from the host ("NO ANSWER", "INVALID AMOUNT")
        // or is no reply of its, and is shown whole.
        const int32_t first = CharCodeAt(c.reply, 1);
        if (!debit && !(first >= '0' && first <= '9')) return;
        if (TextNotLess(LeftText(c.reply, 1), "2") != 0) c.out = MidTextFrom(c.out, 2);
        c.out = MidTextFrom(c.out, 3);
        return;
    }
    if (c.request == "ST") {
        c.out = "OK";
        return;
    }
    if (FindText("Cr Cs Ct Cu", c.request) > 0 && TextLength(c.request) == 2 &&
        (ProcFetchNum(ConsoleMode) == 0 || ProcFetchNum(RequestSource) != 0)) {
        ReportTextOp(c);
        return;
    }
    const int32_t a = FindText(c.out, "AVS");
    if (a > 30) {
        c.out = TrimRightText(LeftText(c.out, a - 1));
        if (RightText(c.out, 2) == "NO") {
            const int32_t k = TextLength(c.out) - 3;
            c.out = TrimRightText(LeftText(c.out, k));
            ProcStoreNum(k + 4, AVSPositionStore);
        }
    } else if (c.type == TxnKind::C7Group) {
        if (TextLength(c.out) >= 62) c.out = TrimRightText(LeftText(c.out, 66));
    } else if (TextLength(c.out) >= 75) {
        c.out = TrimRightText(LeftText(c.out, 48));
    }
    c.out = RightText(c.out, 6);
    if (LeftText(c.reply, 1) == "0") c.out += MidText(c.reply, 13, 6);
}

// The simulated reply is a whole host reply: the answer generator puts
// nothing in front of it, or its first character would no longer be the
// host's status digit.
void ResponseOp(Call& c) {
    if (ProcFetchNum(AuthAnswerSwitch) == 0) return;
    Text stamp;
    if (ProcFetchNum(DebugMode) == 11) {
        stamp = "123456999999";
    } else {
        Text now;
        stamp = DateDigits("~") + CompactTime(now);
    }
    if (ProcFetchNum(AuthOK) != 0)
        c.out = "00" + LeftText(stamp, 10) + "123456" + MessageText(MsgApprovedWord) + "  " +
                RightText(stamp, 6);
    else
        c.out = "10" + ProcFetch(AnswerText);
    ProcStoreNum(kWholeSimulatedReply, ResultStatus);
}

void SettleStartOp(Call& c) {
    ProcStoreNum(TagValueOrDefault("SFT", "") == "Y" ? 0 : -1, SettleState);
    c.record = "983" + kFsText + "1111" + kFsText + LeftText(c.section2, 6) + kFsText + "999999";
    ProcStore(LeftText(c.record, 16) + RepeatChar(6, '2'), SettleHeader);
}

void SettleGoOnOp(Call& c) {
    ProcStore("87", MessageBody);
    if (ProcFetchNum(SettleTextEmpty) != 0) {
        ProcStoreNum(0, SettleState);
        c.record = ProcFetch(SettleHeader);
    }
}

void SettleReplyOp(Call& c) {
    if (ProcFetchNum(SettleState) != 0 && LeftText(c.reply, 1) == "0")
        ProcStore(std::string(), ResponseText);
}

void HeaderFlagOp(Call& c) {
    Text header = ProcFetch(MessageHeader);
    if (TextLength(header) > 10) {
        const bool one = ProcFetchNum(SettleFlag) == -1 ||
                         (ProcFetchNum(KeepLineOpenFlag) != 0 && ProcFetchNum(OptionFlag211) <= 1 &&
                          ProcFetchNum(LastOnLineFlag) == 0);
        SetCharAt(header, 1, one ? '1' : '0');
        ProcStore(header, MessageHeader);
    }
    c.out = "-1";
}

void SetupQueryOp(Call& c) {
    if (ProcFetchNum(MerchantIndex) == 5 &&
        ProcFetchNum(InstallCode1) == ProcFetchNum(ProcessorCode) &&
        KeyedText(4, 5) == KeyedText(4, 4))
        c.out = RealToText(67);
}

}  // namespace
}  // namespace fleetq

void Proc39() {
    using namespace fleetq;
    Call c = EnterCall();
    hostrec::RunOperationStep<Call>(
        c.op, c,
        {
            {ModuleOp::BuildHostMessage, RequestFieldOp},
            {ModuleOp::ApprovalCheck, ApprovalOp},
            {ModuleOp::AnswerText, BankMsgOp},
            {ModuleOp::TrainingAnswer, ResponseOp},
            {ModuleOp::SettlementStart, SettleStartOp},
            {ModuleOp::TransactionChecks, CardCleanUpOp},
            {ModuleOp::CardTypeCheck, CardIdentifyOp},
            {ModuleOp::NextMessageBody, ReportCycleOp},
            {ModuleOp::EntryMethod, FleetPromptOp},
            {ModuleOp::SettlementBlockEnd, SettleGoOnOp},
            {ModuleOp::HostReport, ReportPrintOp},
            {ModuleOp::FramingChoice, HeaderFlagOp},
            {ModuleOp::SettlementStep, SettleReplyOp},
            {ModuleOp::BatchFileLetter, SetupQueryOp},
            {ModuleOp::LinkParameters,
             [](Call&) {
                 ProcStoreNum(-1, SessionStxIsNewAnswer);
                 ProcStoreNum(20, SessionNakLimit);
             }},
            {ModuleOp::ParameterDownload, HostParameterStep},
            {ModuleOp::PinPadCardEntry,
             [](Call& call) {
                 const bool debitVoid =
                     call.payment == Payment::Debit && call.type == TxnKind::VoidOrForce;
                 ProcStoreNum(debitVoid ? -1 : 0, NoCardStage);
             }},
            {ModuleOp::ExchangePreparation44,
             [](Call& call) {
                 call.out = "0";
                 ProcStore("0", ResultStatus);
             }},
            {ModuleOp::ExchangeStep45,
             [](Call& call) {
                 if (MidText(call.reply, 2, 1) == "1") call.out = "1";
             }},
        });
    // Every call answers, an operation the host does not know included.
    ExitCall(c);
}

NVX_REGISTER_PROCESSOR('Q', Proc39);

}  // namespace nvx
