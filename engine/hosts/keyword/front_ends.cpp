// The modules in front of "M": code "B" (Proc24) and code "m" (Proc67).
#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/keyword/proc35.h"
#include "hosts/visa/visa.h"

namespace nvx {
namespace {

const std::string kFs(1, '\x1c');

// Code "B" off link mode 1: the amount with two decimals, and the check
// field "Ckn" sent as the part of the "CHM" text after its "A", "98" and the
// part before it.
std::string FrontEndField(std::string text, int32_t& index) {
    std::string list = "CHM";
    const int32_t checkField = FindTagValue(list);
    if (index == -1) {
        ProcStoreNum(-1, ResultStatus);
        return text;
    }
    if (ProcFetchNum(FieldKind) == 3) return FormatAmountText2(text);
    if (ProcFetch(FieldTableText) == "Ckn" && checkField >= 0) {
        std::string k = GetField(checkField);
        int32_t p = FindText(k, "A");
        if (p == 0) {
            p = TextLength(k) + 1;
            k += "A" + text;
        }
        index = checkField;
        return MidTextFrom(k, p + 1) + kFs + "98" + kFs + LeftText(k, p);
    }
    return text;
}

}  // namespace

void Proc24() {
    if (ProcFetchNum(LinkMode) == LinkKind::Dial) {
        Proc35();
        return;
    }
    const std::string record = ProcFetch(HostRecord);
    std::string work;
    if (ProcFetchNum(OpCode) == ModuleOp::BuildHostMessage) {
        int32_t index = ProcFetchNum(FieldIndex);
        work = FrontEndField(ProcFetch(FieldText), index);
        ProcStore(work, FieldText);
        ProcStoreNum(index, FieldIndex);
    }
    ProcStore(work, ResultText);
    ProcStore(record, HostRecord);
}

void Proc67() {
    if (ProcFetchNum(SettleFlag) != 0 || ProcFetchNum(StatusCommand) != 0) Proc76();
    else Proc35();
}

NVX_REGISTER_PROCESSOR('B', Proc24);
NVX_REGISTER_PROCESSOR('m', Proc67);

}  // namespace nvx
