// The operations of processor "j".
#include "hosts/small/proc64.h"

#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"

namespace nvx {
namespace {

constexpr int32_t kSlotCloseMode = 258;

}  // namespace

void Proc64() {
    std::string result;
    switch (ProcFetchNum(OpCode)) {
        case ModuleOp::BuildHostMessage: {
            std::string text = ProcFetch(FieldText);
            const int32_t index = ProcFetchNum(FieldIndex);
            // Index -1 sets the status and leaves the text alone. Index -2 also passes its text
            // through, even for kind 3, so only other indexes get the amount format.
            if (index == -1)
                ProcStoreNum(-1, ResultStatus);
            else if (index != -2 && ProcFetchNum(FieldKind) == 3)
                text = FormatAmountText2(text);
            ProcStore(text, FieldText);
            break;
        }
        case ModuleOp::LinkParameters:
            ProcStoreNum(0, SessionAckStyle);
            // The wait is zeroed only when this slot holds 1; otherwise the session keeps its
            // value.
            if (ProcFetchNum(kSlotCloseMode) == 1) ProcStoreNum(0, SessionReusedLineWait);
            break;
        case ModuleOp::FramingChoice:
            if (ProcFetchNum(LinkMode) == LinkKind::Tcp) result = "C";
            break;
        default:
            break;
    }
    // Stored for every operation, so the result text is empty except for "C" from framing on TCP.
    ProcStore(result, ResultText);
}

NVX_REGISTER_PROCESSOR('j', Proc64);

}  // namespace nvx
