// Replies of processor "I"'s host through the module's readers: the reply
// parts ("D" display text, "H" text, "J" position, "R" result) read on
// their own and through the approval test, the display text and the
// engine's approval check. The first byte picks the approval flag, the
// request code and the status command; the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/batch.h"
#include "core/data_paths.h"
#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "hosts/letter_field/proc31.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace nvx;
    ProcStoreNum('I', ProcessorCode);
    ProcStoreNum(control & 1 ? -1 : 0, AuthOK);
    ProcStore(control & 2 ? "Ct" : "C1", RequestText);
    ProcStoreNum(control & 4 ? 1 : 0, StatusCommand);
    ProcStore(reply, ResponseText);
    ProcStore(reply, AnswerText);
    const letterfield::Reply parsed = letterfield::ParseReply(reply);
    if (parsed.jPosition < 0 || static_cast<size_t>(parsed.jPosition) > reply.size() + 1) __builtin_trap();
    if (parsed.display.size() > reply.size() || parsed.h.size() > reply.size()) __builtin_trap();
    DispatchProcessor(2);
    DispatchProcessor(3);
    DispatchProcessor(4);
    int32_t outcome = 0;
    CheckAuthApproval(outcome);
    return 0;
}
