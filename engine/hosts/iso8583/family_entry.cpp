// The three processor codes of the family and the module each merchant gets:
// "@" always the default module, "^" (and "&", which forwards to it) the
// module of the merchant's definition letter, the last character of its host
// setup text.
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/iso8583/iso_family.h"
#include "hosts/iso8583_gh/gh_family.h"

namespace nvx {

namespace {

using iso::IsoCall;
using iso::Variant;

// The routine that answers one operation of a module.
using Operation = void (*)(IsoCall&);

// The operations every module of the family answers alike; none for an
// operation they leave alone.
Operation CommonOperation(int32_t op) {
    switch (op) {
        case ModuleOp::ApprovalCheck:
            return [](IsoCall& c) { iso::ApprovalFlagOp(c); };
        case ModuleOp::TrainingAnswer:
            return [](IsoCall& c) { iso::SimulatedReplyOp(c); };
        case ModuleOp::SettlementStart:
        case ModuleOp::StatusConversion:
        case ModuleOp::SettlementRecord:
        case ModuleOp::SettlementBlockEnd:
        case ModuleOp::SettlementStep:
            return [](IsoCall& c) { iso::SettlementStepOp(c); };
        case ModuleOp::ReversalDecision:
            return [](IsoCall& c) { iso::ReversalStepOp(c); };
        case ModuleOp::BatchFileLetter:
            return [](IsoCall& c) { iso::RegisterLetterOp(c); };
        case ModuleOp::PinPadCardEntry:
            return [](IsoCall& c) { iso::PadEntryOp(c); };
        case ModuleOp::LocalDecision:
            return [](IsoCall& c) { iso::LocalAnswerOp(c); };
        case ModuleOp::ExchangePreparation44:
            return [](IsoCall& c) { iso::PreparationOp(c); };
        default:
            return nullptr;
    }
}

// The operations of the default module and its letter-I variant.
Operation DefaultOperation(int32_t op) {
    switch (op) {
        case ModuleOp::BuildHostMessage:
            return [](IsoCall& c) { iso::DefaultRequestMessage(c); };
        case ModuleOp::AnswerText:
            return [](IsoCall& c) { iso::DefaultAnswerText(c); };
        case ModuleOp::NextMessageBody:
            return [](IsoCall& c) { iso::DefaultFollowUp(c); };
        case ModuleOp::HostReport:
            return [](IsoCall& c) { iso::OnlineTotalsDisplay(c); };
        case ModuleOp::FramingChoice:
            return [](IsoCall& c) { iso::DefaultPackAndFrame(c); };
        case ModuleOp::FollowUpAfterAnswer:
            return [](IsoCall& c) { iso::DefaultUnpack(c); };
        case ModuleOp::LinkParameters:
            return [](IsoCall& c) { iso::LinkOptionsOp(c, c.letterI); };
        case ModuleOp::SettlementTotals:
            return [](IsoCall& c) { iso::BatchTotalsOp(c); };
        default:
            return CommonOperation(op);
    }
}

// The operations of the M/N/O/V module.
Operation MnovOperation(int32_t op) {
    switch (op) {
        case ModuleOp::BuildHostMessage:
            return [](IsoCall& c) { iso::MnovRequestMessage(c); };
        case ModuleOp::AnswerText:
            return [](IsoCall& c) { iso::MnovAnswerText(c); };
        case ModuleOp::NextMessageBody:
            return [](IsoCall& c) { iso::MnovFollowUp(c); };
        case ModuleOp::FramingChoice:
            return [](IsoCall& c) { c.result = "-0"; };
        case ModuleOp::LinkParameters:
            return [](IsoCall& c) { iso::LinkOptionsOp(c, true); };
        default:
            return CommonOperation(op);
    }
}

// One call of a module: the values of the call read from the slots, the
// operation, and the common exit. An operation the module leaves alone
// only empties the result (the exit writes the record and the settlement
// state back as they were read), so its values are not read for nothing: a
// pass over a batch asks the module of every record for the card type,
// which no module of the family answers. With the slot trace on, the call
// goes the whole way, so that the trace shows every slot it reads.
void RunOperation(Variant variant, Operation (*operationOf)(int32_t)) {
    if (!SlotTraceOn() && operationOf(ProcFetchNum(OpCode)) == nullptr) {
        ProcStore(Text(), ResultText);
        return;
    }
    IsoCall call = iso::EnterCall(variant);
    if (const Operation operation = operationOf(call.op)) operation(call);
    iso::ExitCall(call);
}

}  // namespace

void IsoHostDefault() { RunOperation(Variant::Default, &DefaultOperation); }

void IsoHostI() { RunOperation(Variant::LetterI, &DefaultOperation); }

void IsoHostMNOV() { RunOperation(Variant::Mnov, &MnovOperation); }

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
