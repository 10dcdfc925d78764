// Replies of the EDS host "H" through the module's readers: the approval
// words, the result text with its labelled approval code and reference,
// and the training reply that shows the reference. The first byte picks
// the transaction type, the approval state, a clerk's approval code and the
// link mode; the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace nvx;
    ProcStoreNum('H', ProcessorCode);
    ProcStoreNum(control & 64 ? 3 : 1, LinkMode);
    ProcStore("C1", RequestText);
    ProcStoreNum(control & 7, TxnType);
    ProcStoreNum(control & 8 ? 4 : -1, ApprovalCodeField);
    ProcStoreNum(2, AmountField);
    PutField("12.50", 2);
    PutField("12", 4);
    ProcStore(reply, ResponseText);
    ProcStore(reply, AnswerText);
    DispatchProcessor(2);
    ProcStoreNum(control & 16 ? -1 : TextToNum(ProcFetch(ResultText)), AuthOK);
    DispatchProcessor(3);
    ProcStoreNum(control & 32 ? -1 : 0, AuthAnswerSwitch);
    DispatchProcessor(4);
    return 0;
}
