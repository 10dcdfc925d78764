// Replies of the hosts of processors "%", "1", "6" and "G" through the
// modules' readers: the approval test, the answer text, and for "G" the
// totals display and a reply "O" group taken into an adjustment's request.
// The first byte picks the processor, the link mode, the approval, the
// transaction type and the console; the rest is the reply.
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
    static const int32_t kCodes[] = {'%', '1', '6', 'G'};
    static const char* const kRequests[] = {"C1", "ST", "Ct", "G1"};
    ProcStoreNum(kCodes[control & 3], ProcessorCode);
    ProcStoreNum((control >> 2) & 1 ? 3 : 1, LinkMode);
    ProcStore(kRequests[(control >> 3) & 3], RequestText);
    ProcStoreNum(control & 32 ? 5 : 8, TxnType);
    ProcStoreNum(control & 64 ? -1 : 0, ConsoleMode);
    ProcStore(control & 128 ? "FI" : "VI", CardTypeCode);
    ProcStore(reply, ResponseText);
    DispatchProcessor(2);
    ProcStoreNum(ProcFetchNum(ResultText), AuthOK);
    DispatchProcessor(3);
    ProcStoreNum(0, ConsoleMode);
    DispatchProcessor(22);
    // An adjustment's amount field takes the reply's "O" group.
    ProcStore("1250", TxnAmount);
    ProcStore("000007", SequenceNumber);
    ProcStoreNum(2, FieldIndex);
    ProcStoreNum(3, FieldKind);
    DispatchProcessor(1);
    return 0;
}
