// The three processor codes of the family and the module each merchant gets:
// "@" always the default module, "^" (and "&", which forwards to it) the
// module of the merchant's definition letter, the last character of its host
// setup text.
#include "core/core.h"
#include "core/slot_values.h"
#include "hosts/iso8583/iso_family.h"
#include "hosts/iso8583_gh/gh_family.h"

namespace nvx {

namespace {

using iso::IsoCall;
using iso::Variant;

// The operations of the default module and its letter-I variant.
void RunDefaultOperation(IsoCall& call) {
    switch (call.op) {
        case ModuleOp::BuildHostMessage: iso::DefaultRequestMessage(call); break;
        case ModuleOp::ApprovalCheck: iso::ApprovalFlagOp(call); break;
        case ModuleOp::AnswerText: iso::DefaultAnswerText(call); break;
        case ModuleOp::TrainingAnswer: iso::SimulatedReplyOp(call); break;
        case ModuleOp::SettlementStart:
        case ModuleOp::StatusConversion:
        case ModuleOp::SettlementRecord:
        case ModuleOp::SettlementBlockEnd:
        case ModuleOp::SettlementStep: iso::SettlementStepOp(call); break;
        case ModuleOp::NextMessageBody: iso::DefaultFollowUp(call); break;
        case ModuleOp::ReversalDecision: iso::ReversalStepOp(call); break;
        case ModuleOp::HostReport: iso::OnlineTotalsDisplay(call); break;
        case ModuleOp::FramingChoice: iso::DefaultPackAndFrame(call); break;
        case ModuleOp::FollowUpAfterAnswer: iso::DefaultUnpack(call); break;
        case ModuleOp::BatchFileLetter: iso::RegisterLetterOp(call); break;
        case ModuleOp::LinkParameters: iso::LinkOptionsOp(call, call.letterI); break;
        case ModuleOp::SettlementTotals: iso::BatchTotalsOp(call); break;
        case ModuleOp::PinPadCardEntry: iso::PadEntryOp(call); break;
        case ModuleOp::LocalDecision: iso::LocalAnswerOp(call); break;
        case ModuleOp::ExchangePreparation44: iso::PreparationOp(call); break;
        default: break;
    }
}

void RunVariant(Variant variant) {
    IsoCall call = iso::EnterCall(variant);
    RunDefaultOperation(call);
    iso::ExitCall(call);
}

}  // namespace

void IsoHostDefault() { RunVariant(Variant::Default); }

void IsoHostI() { RunVariant(Variant::LetterI); }

void IsoHostMNOV() {
    IsoCall call = iso::EnterCall(Variant::Mnov);
    switch (call.op) {
        case ModuleOp::BuildHostMessage: iso::MnovRequestMessage(call); break;
        case ModuleOp::ApprovalCheck: iso::ApprovalFlagOp(call); break;
        case ModuleOp::AnswerText: iso::MnovAnswerText(call); break;
        case ModuleOp::TrainingAnswer: iso::SimulatedReplyOp(call); break;
        case ModuleOp::SettlementStart:
        case ModuleOp::StatusConversion:
        case ModuleOp::SettlementRecord:
        case ModuleOp::SettlementBlockEnd:
        case ModuleOp::SettlementStep: iso::SettlementStepOp(call); break;
        case ModuleOp::NextMessageBody: iso::MnovFollowUp(call); break;
        case ModuleOp::ReversalDecision: iso::ReversalStepOp(call); break;
        case ModuleOp::FramingChoice: call.result = "-0"; break;
        case ModuleOp::BatchFileLetter: iso::RegisterLetterOp(call); break;
        case ModuleOp::LinkParameters: iso::LinkOptionsOp(call, true); break;
        case ModuleOp::PinPadCardEntry: iso::PadEntryOp(call); break;
        case ModuleOp::LocalDecision: iso::LocalAnswerOp(call); break;
        case ModuleOp::ExchangePreparation44: iso::PreparationOp(call); break;
        default: break;
    }
    iso::ExitCall(call);
}

void Proc22() { IsoHostDefault(); }

void Proc52() {
    const Text letter = RightText(KeyedText(2, ProcFetchNum(MerchantIndex)), 1);
    if (letter == "H") {
        IsoHostH();
    } else if (letter == "G" || letter == "Z") {
        IsoHostG();
    } else if (letter == "I") {
        IsoHostI();
    } else if (FindText("MNOV", letter) > 0) {
        // An empty letter is found at the first position too: a merchant
        // without a host setup text is served by the M/N/O/V module.
        IsoHostMNOV();
    } else {
        IsoHostDefault();
    }
}

void ProcCode38() { Proc52(); }

NVX_REGISTER_PROCESSOR('&', ProcCode38);
NVX_REGISTER_PROCESSOR('@', Proc22);
NVX_REGISTER_PROCESSOR('^', Proc52);

}  // namespace nvx
