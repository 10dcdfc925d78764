// Processor module "w": the engine's FS-separated request as it stands,
// except that the amount field carries the local date and time behind it.
// On the TCP link the host takes the request unchanged and the module does
// nothing.
#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"

namespace nvx {

void Proc77() {
    if (ProcFetchNum(LinkMode) == LinkKind::Tcp) return;
    const int32_t op = ProcFetchNum(OpCode);
    Text result;
    if (op == ModuleOp::BuildHostMessage) {
        result = ProcFetch(FieldText);
        if (ProcFetchNum(FieldKind) == 3) {
            Text now;
            result += std::string(1, '\x1c') + DateDigits("~") + std::string(1, '\x1c') +
                      LeftText(CompactTime(now), 4);
        }
        ProcStore(result, FieldText);
    } else if (op == ModuleOp::FramingChoice) {
        result = "-1";
    }
    ProcStore(result, ResultText);
}

NVX_REGISTER_PROCESSOR('w', Proc77);

}  // namespace nvx
