// Replies of the check service "Z" (and "o" on a check) through the readers
// that judge them: the module's own approval and answer operations, which
// leave the decision to the engine, the engine's approval check and the
// answer text the clerk sees. The first byte picks the processor, the link,
// the request code and the console; the rest is the reply.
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
    ProcStoreNum(control & 1 ? 'o' : 'Z', ProcessorCode);
    ProcStoreNum(control & 2 ? 3 : 1, LinkMode);
    ProcStore(control & 4 ? "ST" : "G1", RequestText);
    ProcStoreNum(control & 8 ? -1 : 0, ConsoleMode);
    ProcStore(reply, ResponseText);
    DispatchProcessor(2);
    DispatchProcessor(3);
    int32_t outcome = 0;
    CheckAuthApproval(outcome);
    std::string answer;
    std::string extra;
    BankMessage(answer, outcome, extra);
    ProcStoreNum(0, ConsoleMode);
    return 0;
}
