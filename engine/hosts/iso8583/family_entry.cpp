// The three processor codes of the family and the module each merchant gets:
// "@" always the default module, "^" (and "&", which forwards to it) the
// module of the merchant's definition letter, the last character of its host
// setup text.
#include "core/core.h"
#include "hosts/iso8583/iso_family.h"
#include "hosts/iso8583_gh/gh_family.h"

namespace nvx {

namespace {

using iso::IsoCall;
using iso::Variant;

// The operations of the default module and its letter-I variant.
void RunDefaultOperation(IsoCall& call) {
    switch (call.op) {
        case 1: iso::DefaultRequestMessage(call); break;
        case 2: iso::ApprovalFlagOp(call); break;
        case 3: iso::DefaultAnswerText(call); break;
        case 4: iso::SimulatedReplyOp(call); break;
        case 5:
        case 14:
        case 18:
        case 19:
        case 33: iso::SettlementStepOp(call); break;
        case 9: iso::DefaultFollowUp(call); break;
        case 20: iso::ReversalStepOp(call); break;
        case 22: iso::OnlineTotalsDisplay(call); break;
        case 23: iso::DefaultPackAndFrame(call); break;
        case 27: iso::DefaultUnpack(call); break;
        case 35: iso::RegisterLetterOp(call); break;
        case 36: iso::LinkOptionsOp(call, call.letterI); break;
        case 38: iso::BatchTotalsOp(call); break;
        case 40: iso::PadEntryOp(call); break;
        case 43: iso::LocalAnswerOp(call); break;
        case 44: iso::PreparationOp(call); break;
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
        case 1: iso::MnovRequestMessage(call); break;
        case 2: iso::ApprovalFlagOp(call); break;
        case 3: iso::MnovAnswerText(call); break;
        case 4: iso::SimulatedReplyOp(call); break;
        case 5:
        case 14:
        case 18:
        case 19:
        case 33: iso::SettlementStepOp(call); break;
        case 9: iso::MnovFollowUp(call); break;
        case 20: iso::ReversalStepOp(call); break;
        case 23: call.result = "-0"; break;
        case 35: iso::RegisterLetterOp(call); break;
        case 36: iso::LinkOptionsOp(call, true); break;
        case 40: iso::PadEntryOp(call); break;
        case 43: iso::LocalAnswerOp(call); break;
        case 44: iso::PreparationOp(call); break;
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
