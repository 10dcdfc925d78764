// Replies of processor "u"'s host through the module's readers: the verdict,
// the answer text with its second field and verification result (on their
// own and through the engine's approval test and answer builder), the
// fourth field, the reference number it keeps, and the settlement detail
// and reply step that read it. The first byte picks the payment kind, the
// approval flag, the variant and the industry; the rest is the reply.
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
    ProcStoreNum('u', ProcessorCode);
    ProcStoreNum('u', SettleProcessorCode);
    ProcStoreNum(1 + (control & 3) % 3, PaymentType);
    ProcStoreNum(control & 4 ? -1 : 0, AuthOK);
    ProcStore(control & 8 ? "TCP2~127.0.0.1:1" : "TCP1~127.0.0.1:1", HostPort1);
    ProcStore(control & 8 ? "X" : "", ResultText);
    SetupTextTableA(-1, 0, 0);
    ProcStoreNum(control & 16 ? 6 : 1, IndustryClass);
    ProcStoreNum(control & 32 ? 4 : 1, TxnType);
    ProcStore(reply, ResponseText);

    DispatchProcessor(2);
    DispatchProcessor(3);
    DispatchProcessor(21);
    DispatchProcessor(18);
    DispatchProcessor(33);
    ProcStore(reply, ResponseText);
    ProcStore(reply.substr(0, 28), HostRecord);
    DispatchProcessor(4);

    int32_t outcome = 0;
    CheckAuthApproval(outcome);
    std::string answer, ps2000;
    outcome = control & 64 ? -1 : -2;
    BankMessage(answer, outcome, ps2000);
    return 0;
}
