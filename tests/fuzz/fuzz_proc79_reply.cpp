// Replies of processor "y"'s host through the module's readers: the verdict,
// the answer text with its extra text and address position (on their own
// and through the engine's approval test and answer builder), the reversal
// built from an approved reply and the settlement detail that reads the
// reply's date and time. The first byte picks the request kind, link mode
// and approval flag; the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/batch.h"
#include "core/data_paths.h"
#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace nvx;
    ProcStoreNum('y', ProcessorCode);
    ProcStoreNum('y', SettleProcessorCode);
    ProcStore("MERCH1TERM00Y2", MerchantIdText);
    ProcStore(control & 1 ? "ST" : (control & 2 ? "CV" : "C1"), RequestText);
    ProcStoreNum(control & 1 ? -1 : 0, StatusCommand);
    ProcStoreNum((control >> 2) % 3, LinkMode);
    ProcStoreNum(control & 32 ? -1 : 0, AuthOK);
    ProcStoreNum(control & 64 ? 1 : 4, TxnType);
    ProcStore(reply, ResponseText);
    ProcStore(reply.substr(0, 30), LastResponseText);
    ProcStore("  MERCH1010TERM0G42HDR", MessageHeader);

    DispatchProcessor(2);
    DispatchProcessor(3);
    DispatchProcessor(1);
    ProcStoreNum(control & 128 ? -1 : 0, AuthorizeOKStore);
    DispatchProcessor(20);
    ProcStore(reply, ResponseText);
    DispatchProcessor(20);
    ProcStore(reply.substr(0, 12), StoredApprovalText);
    DispatchProcessor(18);

    int32_t outcome = 0;
    CheckAuthApproval(outcome);
    std::string answer, ps2000;
    outcome = control & 16 ? -1 : -2;
    BankMessage(answer, outcome, ps2000);
    return 0;
}
