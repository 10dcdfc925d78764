// The hosts that answer a check with a plain text: "APPROVED" and the
// approval code, or anything else for a refusal. Codes "2" and "3" use them
// (and module 4 hands them its check calls).
#include "core/amounts.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/visa/visa.h"

namespace nvx {

void ApprovedTextOps() {
    using namespace visa;
    const int32_t op = ProcFetchNum(OpCode);
    const Text record = ProcFetch(HostRecord);
    const Text reply = ProcFetch(ResponseText);
    const int32_t code = ProcFetchNum(ProcessorCode);
    Text result;
    switch (op) {
        case ModuleOp::BuildHostMessage: {
            Text text = ProcFetch(FieldText);
            const int32_t index = ProcFetchNum(FieldIndex);
            if (ProcFetchNum(FieldKind) == 3) text = FormatAmountText2(text);
            ProcStore(text, FieldText);
            ProcStoreNum(index, FieldIndex);
            break;
        }
        case ModuleOp::ApprovalCheck:
            // Only a reply that begins with the word approves: "NOT APPROVED"
            // holds it too.
            if (LeftText(reply, 8) == "APPROVED") {
                int32_t flag = -1;
                Text text = TrimLeftText(MidTextFrom(reply, 9));
                const int32_t fs = FindText(text, std::string(1, kFs));
                if (fs > 0) text = TrimRightText(LeftText(text, fs - 1));
                if (TextLength(text) < 4) flag = 0;
                ProcStore("~", ApprovalList);
                result = NumToText(flag);
            }
            break;
        case ModuleOp::AnswerText:
            if (code == kCode3) {
                if (ProcFetchNum(AuthOK) != 0) {
                    Text text = reply;
                    const int32_t fs = FindText(text, std::string(1, kFs));
                    if (fs > 0) SetCharAt(text, fs, ' ');
                    result = RightText(TrimRightText(text), 6);
                } else {
                    result = reply;
                }
            }
            break;
        case ModuleOp::FramingChoice: {
            const int32_t s576 = ProcFetchNum(OfflineMode);
            const int32_t s258 = ProcFetchNum(HostCloseMode);
            const bool f = (s576 == 0 && (s258 == 1 || s258 == 2)) ||
                           (s576 != 0 && s258 != -1 && ProcFetchNum(LastOnLineFlag) == 0);
            result = f ? "f" : "d";
            break;
        }
        default:
            break;
    }
    ProcStore(record, HostRecord);
    ProcStore(result, ResultText);
}

}  // namespace nvx
