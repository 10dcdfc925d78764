// Replies of the processor "o" host through the module's readers: the
// response-code test, the clerk's text from the reply's groups, the "899"
// resync and the setup value. The first byte picks the code ("o", "!",
// "*"), the answer state and whether an escape was classed; the rest is the
// reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace nvx;
    static const int32_t kCodes[] = {'o', '!', '*', 'o'};
    ProcStoreNum(kCodes[control & 3], ProcessorCode);
    ProcStoreNum(1, LinkMode);
    ProcStoreNum(0, MerchantIndex);
    ProcStore("XX", MessageBody);
    ProcStore(reply, ResponseText);
    DispatchProcessor(2);
    ProcStoreNum(ProcFetchNum(ResultText), AuthOK);
    ProcStoreNum(control & 4 ? 1 : 0, StatusCommand);
    DispatchProcessor(3);
    DispatchProcessor(21);
    // The resync refuses before it touches a file unless the reply is a
    // well-formed "899"; keep the files out of the fuzzer's way.
    ProcStoreNum(control & 8 ? 0 : 1, EscTimeoutClass);
    if (reply.find('\x1c') == std::string::npos || (control & 8) == 0) DispatchProcessor(9);
    return 0;
}
