// Replies of the Polish host through processor "b"'s readers: the verdict,
// the display text (settlement and transaction forms), the time-out text of
// op 9, the resend and the block framing, and the engine's approval test
// and answer builder. The first byte picks the payment kind, the approval
// flag, the request, settlement and the time-out class; the rest is the
// reply.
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
    ProcStoreNum('b', ProcessorCode);
    ProcStoreNum(0, MerchantIndex);
    ProcStoreNum(control & 1 ? 3 : 1, PaymentType);
    ProcStoreNum(control & 2 ? -1 : 0, AuthOK);
    ProcStore(control & 4 ? "ST" : "C1", RequestText);
    ProcStoreNum(control & 8 ? 1 : 0, SettleFlag);
    ProcStoreNum(control & 16 ? 2 : 0, EscTimeoutClass);
    ProcStore(control & 64 ? "591234=56789=0512101123456789012345" : "", Track2Text);
    ProcStore("4929123456789012", CardRouting);
    ProcStore("1PLHOST010001550120XX\x1c", MessageHeader);
    ProcStore(std::string("\x02") + "1PLHOST010001550120XX\x1c" + reply + "\x03L", HostRecord);
    ProcStore(reply, ResponseText);

    DispatchProcessor(2);
    DispatchProcessor(3);
    ProcStore(reply, ResponseText);
    DispatchProcessor(9);
    ProcStore(reply, ResponseText);
    DispatchProcessor(20);
    ProcStore(reply, HostRecord);
    DispatchProcessor(23);
    ProcStore(reply, ResponseText);

    int32_t outcome = 0;
    CheckAuthApproval(outcome);
    std::string answer, ps2000;
    outcome = control & 32 ? -1 : -2;
    BankMessage(answer, outcome, ps2000);
    return 0;
}
