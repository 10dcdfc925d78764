// The entries of the codes that have no host format of their own: V, k and
// s (module v, except for checks, which they answer themselves), "2" and
// "3" (the plain-text check hosts or module v), E (a second name of v) and
// S (module v, with its own short check answers on its TCP hosts).
#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/visa/visa.h"

namespace nvx {

namespace {

bool CheckPayment() { return ProcFetchNum(PaymentType) == Payment::Check; }

}  // namespace

void Proc44() {
    if (!CheckPayment()) Proc76();
    // Checks on code V: nothing at all, the results stay as cleared.
}

void Proc65() {
    if (!CheckPayment()) {
        Proc76();
        return;
    }
    Text w;
    const int32_t op = ProcFetchNum(OpCode);
    if (op == ModuleOp::FramingChoice) {
        w = "0";
    } else if (op == ModuleOp::BatchFileLetter) {
        const int32_t merchant = ProcFetchNum(MerchantIndex);
        const Text s = KeyedText(2, merchant);
        if (merchant == 6) ProcStore(MidTextFrom(s, 5) + "00", 503 + merchant);
    }
    ProcStore(w, ResultText);
}

void Proc73() {
    if (!CheckPayment()) {
        Proc76();
        return;
    }
    Text w;
    if (ProcFetchNum(OpCode) == ModuleOp::BuildHostMessage) {
        w = ProcFetch(FieldText);
        const int32_t i = ProcFetchNum(FieldIndex);
        if (i == -1)
            ProcStoreNum(-1, ResultStatus);
        else if (i != -2 && ProcFetchNum(FieldKind) == 3)
            w = FormatAmountText2(w);
        ProcStore(w, FieldText);
    }
    ProcStore(w, ResultText);
}

void Proc08() {
    // Checks go through module 4, which hands them to the plain-text
    // operations too: every call of code "2" ends there.
    ApprovedTextOps();
}

void Proc09() {
    if (CheckPayment())
        ApprovedTextOps();
    else
        Proc76();
}

// Code S: a variant of module v for its hosts reached by TCP, which answer
// checks (payment kind 3) in a short form of their own; every other call,
// the settlement's included, is module v's, which knows code S's records.
void Proc41() {
    if (ProcFetchNum(LinkMode) != LinkKind::Tcp) {
        Proc76();
        return;
    }
    Text w;
    const Text reply = ProcFetch(ResponseText);
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage: {
            Text field = ProcFetch(FieldText);
            if (ProcFetchNum(FieldKind) == 3)
                field = GetField(ProcFetchNum(AmountField)) + Text(1, visa::kFs) + "1" + Text(1, visa::kFs) +
                        RightText(ProcFetch(SequenceNumber), 4);
            ProcStore(field, FieldText);
            break;
        }
        case ModuleOp::ApprovalCheck:
            w = NumToText(LeftText(reply, 2) == "00" ? -1 : 0);
            break;
        case ModuleOp::AnswerText:
            w = ProcFetchNum(AuthOK) != 0 ? RightText(reply, 6) : reply;
            break;
        case ModuleOp::TrainingAnswer:
            w = (ProcFetchNum(AuthOK) != 0 ? "00 OK " : "ER ") + ProcFetch(AnswerText);
            break;
        default:
            break;
    }
    ProcStore(w, ResultText);
}

void Proc27() {
    ProcStore("118", ProcessorCode);
    ProcStore("118", MerchantProcessor);
    ProcStore("118", SettleProcessorCode);
    Proc76();
}

NVX_REGISTER_PROCESSOR('V', Proc44);
NVX_REGISTER_PROCESSOR('k', Proc65);
NVX_REGISTER_PROCESSOR('s', Proc73);
NVX_REGISTER_PROCESSOR('2', Proc08);
NVX_REGISTER_PROCESSOR('3', Proc09);
NVX_REGISTER_PROCESSOR('E', Proc27);
NVX_REGISTER_PROCESSOR('S', Proc41);

}  // namespace nvx
