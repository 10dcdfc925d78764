// Replies of processor "R"'s host from outside: the verdict, the result
// text and the module's other readers of the reply, on every link and with
// the line's connection reported or not.
#include "small_host_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_small::TakeReply('R', {2, 3, 4, 9, 23}, data, size, [](uint8_t control) {
        nvx::ProcStoreNum(control & 1 ? -1 : 0, nvx::PortConnectedReport);
        nvx::ProcStoreNum(0, nvx::OperatingMode);
    });
}
