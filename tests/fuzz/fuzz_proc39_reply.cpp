// Replies of processor "Q"'s host through the module's readers: the verdict,
// the answer text with its address position (on their own and through the
// engine's approval test and answer builder), the settlement reply
// clean-up and the reply flag. The first byte picks the request kind, the
// approval flag and the transaction type; the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/batch.h"
#include "core/core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace nvx;
    ProcStoreNum('Q', ProcessorCode);
    ProcStoreNum('Q', SettleProcessorCode);
    ProcStore(control & 1 ? "ST" : (control & 2 ? "Db" : "C1"), RequestText);
    ProcStoreNum(control & 4 ? -1 : 0, AuthOK);
    ProcStoreNum(control & 8 ? 2 : 1, TxnType);
    ProcStoreNum(control & 16 ? -1 : 0, SettleState);
    ProcStore(reply, ResponseText);

    DispatchProcessor(2);
    DispatchProcessor(3);
    DispatchProcessor(33);
    ProcStore(reply, ResponseText);
    DispatchProcessor(45);

    int32_t outcome = 0;
    CheckAuthApproval(outcome);
    std::string answer, ps2000;
    outcome = control & 32 ? -1 : -2;
    BankMessage(answer, outcome, ps2000);
    return 0;
}
