// Replies of the processor "t" host through the module's readers: the
// approval verdict, the clerk's text, the follow-up flag, the settlement
// answer check, and the same text as the stored answer an upload detail
// takes its approval code and flag from. The first byte picks the answer
// state, the settlement flag, the transaction type and the merchant; the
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
    static const int32_t kTypes[] = {1, 3, 4, 6};
    ProcStoreNum('t', ProcessorCode);
    ProcStoreNum('t', SettleProcessorCode);
    ProcStoreNum(control & 1 ? -1 : 0, SettleFlag);
    ProcStoreNum(kTypes[(control >> 1) & 3], TxnType);
    ProcStoreNum((control >> 3) & 1, MerchantIndex);
    ProcStoreNum(control & 16 ? 1 : 0, PurchaseCardLevel);
    ProcStore(std::string("0033302000\x1c") + "010100\x1c" + "0200", HostRecord);
    ProcStore(reply, ResponseText);
    DispatchProcessor(2);
    ProcStoreNum(ProcFetchNum(ResultText), AuthOK);
    ProcStoreNum(control & 32 ? 1 : 0, StatusCommand);
    DispatchProcessor(3);
    DispatchProcessor(9);
    ProcStoreNum(control & 64 ? 0 : 1, 175);
    DispatchProcessor(33);
    // The reply as the stored answer of an upload detail.
    ProcStore(reply, ResponseText);
    ProcStore(control & 128 ? "" : "0033321000", HostRecord);
    ProcStore("4111111111111111", 42);
    ProcStore("3012", 66);
    ProcStore("7500", TxnAmount);
    ProcStore("1.50", SummaryTax);
    DispatchProcessor(18);
    return 0;
}
