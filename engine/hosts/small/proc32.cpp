// Processor module "J": the least a module does. The record is the request
// fields joined by FS with the amount written with its decimal character;
// the merchant's setup item goes between header and record, and an approved
// reply's last six characters are its approval code.
#include "core/amounts.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"

namespace nvx {

void Proc32() {
    const int32_t op = ProcFetchNum(OpCode);
    Text result;
    if (op == ModuleOp::BuildHostMessage) {
        Text text = ProcFetch(FieldText);
        if (ProcFetchNum(FieldIndex) == -1)
            ProcStoreNum(-1, ResultStatus);
        else if (ProcFetchNum(FieldKind) == 3)
            text = FormatAmountText2(text);
        ProcStore(text, FieldText);
    } else if (op == ModuleOp::AnswerText) {
        result = ProcFetch(ResponseText);
        if (ProcFetchNum(AuthOK) != 0) result = RightText(result, 6);
    } else if (op == ModuleOp::FramingChoice) {
        ProcStore(std::string(), MessageHeader);
        result = KeyedText(4, ProcFetchNum(MerchantIndex)) + std::string(1, '\x1c');
    }
    ProcStore(result, ResultText);
}

NVX_REGISTER_PROCESSOR('J', Proc32);

}  // namespace nvx
