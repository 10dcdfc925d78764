// Replies of the UK acquirers' host through processor "a"'s readers: the
// verdict, the display text, the completion's approval code (pre-checks of
// a "CO"), the resend of a request that drew no answer and the engine's own
// approval test and answer builder. The first byte picks the acquirer, the
// approval flag, the request and the time-out class; the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/batch.h"
#include "core/data_paths.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace nvx;
    static const char* const kAcquirers[4] = {"BMS", "AMX", "DNR", "XYZ"};
    std::string setup = "730100";
    setup.resize(60, ' ');
    ProcStore(setup + kAcquirers[control & 3], ResultText);
    KeyedText(-2, 0);
    ProcStoreNum('a', ProcessorCode);
    ProcStoreNum(0, MerchantIndex);
    ProcStoreNum(control & 4 ? -1 : 0, AuthOK);
    ProcStore(control & 8 ? "CO" : "C1", RequestText);
    ProcStoreNum(control & 16 ? 2 : 0, EscTimeoutClass);
    ProcStore("1NVXUK0010123730120GB\x1c", MessageHeader);
    ProcStore(std::string("\x02") + "1NVXUK0010123730120GB\x1c" + reply + "\x03L", HostRecord);
    ProcStore(reply, ResponseText);

    DispatchProcessor(2);
    DispatchProcessor(3);
    ProcStore(reply, ResponseText);
    DispatchProcessor(44);
    ProcStore(reply, ResponseText);
    DispatchProcessor(20);
    ProcStore(reply, ResponseText);

    int32_t outcome = 0;
    CheckAuthApproval(outcome);
    std::string answer, ps2000;
    outcome = control & 32 ? -1 : -2;
    BankMessage(answer, outcome, ps2000);
    return 0;
}
