// Replies of the processor "o" host through the module's readers: the
// response-code test, the clerk's text from the reply's groups, the "899"
// resync, the setup value, and the setup download's filing of the groups
// into the merchant entries of processor Q. The first byte picks the code
// ("o", "!", "*"), the answer state, whether an escape was classed and
// which entries take the download; the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"

namespace {

// The download writes the setup record file when it ends: into a scratch
// folder of its own, never the working directory.
const std::string& Proc69ScratchPrefix() {
    static const std::string prefix = [] {
        char templ[] = "/tmp/nvx_fuzz_o_XXXXXX";
        const char* d = mkdtemp(templ);
        return std::string(d ? d : "/tmp") + "/";
    }();
    return prefix;
}

}  // namespace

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

    // The setup download: a start, then the reply as the host's answer.
    ProcStore(Proc69ScratchPrefix(), FilePrefix);
    for (int i = 0; i < 12; ++i) {
        ProcStoreNum((control >> (i % 8)) & 1 ? 'Q' : '-', MerchantProcessor + i);
        ProcStoreNum((control >> ((i + 5) % 8)) & 1 ? 'Q' : '-', MerchantProcessor2 + i);
    }
    ProcStoreNum(' ', ProgramOption);
    ProcStore("2Q", PGMS);
    DispatchProcessor(39);
    ProcStore(reply, ResponseText);
    ProcStoreNum(-1, LinkOutcome);
    ProcStoreNum('Q', ProgramOption);
    DispatchProcessor(39);
    if (ProcFetch(PGMS).size() > 4096) std::abort();
    return 0;
}
