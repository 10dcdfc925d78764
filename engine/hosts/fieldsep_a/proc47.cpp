// The entry of processor module "Y": reads the slots every operation shares,
// runs the operation, writes the result text and the working record back.
// An operation the module does not know leaves ResultText empty and the
// record as it was read.
#include "hosts/fieldsep_a/proc47.h"

#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "hosts/fieldsep_a/proc47_reply_router.h"
#include "hosts/fieldsep_a/proc47_settlement.h"

namespace nvx {

namespace fsy {

namespace {

YModuleState g_state;

void ResetYModule() { g_state.reset(); }

NVX_REGISTER_RESET(ResetYModule);

}  // namespace

YModuleState& YState() { return g_state; }

YCall EnterYCall() {
    YCall c;
    c.op = ProcFetchNum(OpCode);
    c.incremental = ProcFetchNum(IncrementalFlag);
    c.reversal = ProcFetchNum(ReversalFlag);
    c.header = ProcFetch(MessageHeader);
    c.amount = ProcFetch(TxnAmount);
    c.merchant = ProcFetchNum(MerchantIndex);
    c.linkMode = ProcFetchNum(LinkMode);
    c.industry = ProcFetchNum(IndustryClass);
    c.record = ProcFetch(HostRecord);
    c.txnType = ProcFetchNum(TxnType);
    c.cardLevel = ProcFetchNum(PurchaseCardLevel);
    c.cardFlag = ProcFetchNum(PurchaseCardFlag);
    c.cardParse = ProcFetchNum(CardParseResult);
    c.statusCommand = ProcFetchNum(StatusCommand);
    c.response = ProcFetch(ResponseText);
    c.sequence = ProcFetch(SequenceNumber);
    // The merchant's first network address chooses the host's fixed layout.
    c.xLayout = LeftText(SetupTextTableA(c.merchant, 0, 0), 1) == "X";
    return c;
}

void ExitYCall(const YCall& call) {
    ProcStore(call.result, ResultText);
    ProcStore(call.record, HostRecord);
}

}  // namespace fsy

void Proc47() {
    fsy::YCall call = fsy::EnterYCall();
    switch (call.op) {
        case ModuleOp::BuildHostMessage:
            // The settlement's detail records send the address-verification
            // flag of the request build.
            fsy::Settlement().idFlag = ProcFetchNum(AvsRequested);
            fsy::RequestFieldOp(call);
            break;
        case ModuleOp::ApprovalCheck:
            fsy::ApprovalVerdictOp(call);
            break;
        case ModuleOp::AnswerText:
            fsy::ReplyTextOp(call);
            break;
        case ModuleOp::TrainingAnswer:
            fsy::SimulatedReplyOp(call);
            break;
        case ModuleOp::NextMessageBody:
            fsy::CommercialCardOp(call);
            break;
        case ModuleOp::FramingChoice:
            fsy::FramingOp(call);
            break;
        case ModuleOp::FollowUpAfterAnswer:
            fsy::ParameterDownloadOp(call);
            break;
        case ModuleOp::ExchangePreparation44:
            fsy::IncrementalSupportOp(call);
            break;
        case ModuleOp::BatchOperation:
        case ModuleOp::ExchangeStep25:
        case ModuleOp::ExchangeStep26:
        case ModuleOp::ExchangePreparation:
        case ModuleOp::LinkParameters:
        case ModuleOp::LocalDecision:
            fsy::SmallOp(call);
            break;
        case ModuleOp::SettlementStart:
            fsy::BatchHeaderOp(call);
            break;
        case ModuleOp::SettlementRecord:
            fsy::DetailRecordOp(call);
            break;
        case ModuleOp::SettlementBlockEnd:
            fsy::TrailerOp(call);
            break;
        case ModuleOp::SettlementStep:
            fsy::AnswerCheckOp(call);
            break;
        case ModuleOp::SettlementTotals:
            fsy::BatchCountsOp(call);
            break;
        case ModuleOp::ParameterDownload:
            // The download's request record survives the exit.
            Proc47ReplyRouter();
            call.record = ProcFetch(HostRecord);
            break;
        default: break;
    }
    fsy::ExitYCall(call);
}

NVX_REGISTER_PROCESSOR('Y', Proc47);

}  // namespace nvx
