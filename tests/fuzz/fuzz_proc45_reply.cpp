// Replies of the processor "W" host through the module's readers: the
// approval test, the answer text (reference, address and verification
// results) and the stored-record check; then the same text as a stored
// answer whose reference a completion sends back, and as the PIN data of a
// PIN request. The first byte picks the request code, the link mode, the
// industry and the merchant; the rest is the reply.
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
    static const char* const kCodes[] = {"C1", "D1", "Ce", "Ca"};
    ProcStoreNum('W', ProcessorCode);
    ProcStore(kCodes[control & 3], RequestText);
    ProcStoreNum((control >> 2) & 3, LinkMode);
    ProcStoreNum(control & 16 ? 1 : 2, IndustryClass);
    ProcStoreNum((control >> 5) & 1, MerchantIndex);
    ProcStore(reply, ResponseText);
    DispatchProcessor(2);
    ProcStoreNum(ProcFetchNum(ResultText), AuthOK);
    DispatchProcessor(3);
    DispatchProcessor(14);
    // A completion that sends back the stored answer's reference.
    ProcStore(reply, StoredApprovalText);
    ProcStoreNum(3, TxnType);
    ProcStoreNum(-1, ApprovalCodeField);
    ProcStore("7500", TxnAmount);
    ProcStore("HDR", MessageHeader);
    ProcStore("", HostRecord);
    ProcStoreNum(1, FieldIndex);
    ProcStoreNum(3, FieldKind);
    DispatchProcessor(1);
    ProcStoreNum(control & 64 ? 1 : 0, AuthAnswerSwitch);
    DispatchProcessor(4);
    // The reply as the PIN data of a PIN request.
    ProcStoreNum(2, LinkMode);
    ProcStoreNum(1, FieldCount);
    ProcStoreNum(0, AmountField);
    ProcStore(reply, RequestField0 + 5);
    ProcStoreNum(-1, FieldIndex);
    DispatchProcessor(1);
    return 0;
}
