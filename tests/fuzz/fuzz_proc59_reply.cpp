// Replies of processor "e"'s host through the module's readers: the
// approval at place 2 and the approval code at 11-16 on the dial links, the
// whole reply on the TCP link; then the module's own frame around a record
// made of the same bytes. The first byte picks the link and the approval;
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
    ProcStoreNum('e', ProcessorCode);
    ProcStoreNum(control & 1 ? 3 : 1, LinkMode);
    ProcStore("000042", SequenceNumber);
    ProcStore(reply, ResponseText);
    DispatchProcessor(2);
    ProcStoreNum(ProcFetchNum(ResultText), AuthOK);
    DispatchProcessor(3);
    DispatchProcessor(4);
    // The same bytes as a record placed and framed.
    ProcStore(reply, HostRecord);
    ProcStore(control & 2 ? reply : std::string(), MessageHeader);
    ProcStoreNum(1, FieldIndex);
    ProcStoreNum(1, FieldKind);
    ProcStore("ACT", FieldTableText);
    ProcStore(reply, FieldText);
    DispatchProcessor(1);
    DispatchProcessor(23);
    return 0;
}
