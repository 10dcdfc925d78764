// Replies of the processor "T" host through the module's readers: the
// approval test, the answer text, the reply key, and the settlement detail
// that carries a piece of the stored reply back to the host. The first byte
// picks the status and device flags, the merchant and the late header; the
// rest is the reply.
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
    ProcStoreNum('T', ProcessorCode);
    ProcStoreNum('T', SettleProcessorCode);
    ProcStore(reply, ResponseText);
    ProcStoreNum(control & 1 ? -1 : 0, StatusCommand);
    ProcStoreNum(control & 2 ? 4 : 0, SerDevType);
    ProcStoreNum((control >> 2) & 3, MerchantIndex);
    DispatchProcessor(2);
    ProcStoreNum(ProcFetchNum(ResultText), AuthOK);
    DispatchProcessor(3);
    DispatchProcessor(26);
    ProcStore(control & 16 ? "ABCDEFGHIJKMMNOP1RSTU" : "ABCDEFGHIJKLMNOP1RSTU", MessageHeader);
    ProcStoreNum(control & 32 ? 3 : 1, IndustryClass);
    ProcStoreNum(1, TxnType);
    ProcStore(reply.substr(0, 6), StoredApprovalText);
    ProcStore("4111111111111111", CardRouting);
    DispatchProcessor(5);
    ProcStore(reply, ResponseText);
    DispatchProcessor(18);
    DispatchProcessor(33);
    return 0;
}
