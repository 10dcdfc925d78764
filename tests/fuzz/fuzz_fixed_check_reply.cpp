// Replies of the hosts of processors "c" and "7" through the modules'
// readers: the approval test and the answer text, on each link mode, as a
// sale and as a status answer, approved or not. The first byte picks the
// processor, the link mode, the status flag, the approval and the class;
// the rest is the reply.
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
    ProcStoreNum(control & 1 ? '7' : 'c', ProcessorCode);
    ProcStoreNum(1 + ((control >> 1) & 3) % 3, LinkMode);
    ProcStoreNum(control & 8 ? -1 : 0, StatusCommand);
    ProcStoreNum(control & 16 ? 3 : 1, IndustryClass);
    ProcStore(reply, ResponseText);
    DispatchProcessor(2);
    ProcStoreNum(control & 32 ? -1 : ProcFetchNum(ResultText), AuthOK);
    DispatchProcessor(3);
    return 0;
}
