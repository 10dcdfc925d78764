// Answers of the host of processor "Y" to its setup download and to its
// settlement records: the download answer filed into the setup tables, the
// answer check that takes the batch number, and a detail built from a stored
// answer. The first byte picks the merchants' processors and the settlement
// state; the rest is the answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"

namespace {

const std::string& ScratchPrefix() {
    static const std::string prefix = [] {
        char templ[] = "/tmp/nvx_fuzz_y_XXXXXX";
        const char* d = mkdtemp(templ);
        return std::string(d ? d : "/tmp") + "/";
    }();
    return prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    using namespace nvx;
    const uint8_t control = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);

    ProcStore(ScratchPrefix(), FilePrefix);
    ProcStoreNum('Y', ProcessorCode);
    ProcStoreNum('Y', SettleProcessorCode);
    for (int i = 0; i < 12; ++i) {
        ProcStoreNum((control >> (i % 8)) & 1 ? 'Y' : '-', MerchantProcessor + i);
        ProcStoreNum((control >> ((i + 3) % 8)) & 1 ? 'Y' : '-', MerchantProcessor2 + i);
    }

    // The download: a start, then the answer.
    ProcStoreNum(' ', ProgramOption);
    ProcStore("2Q", PGMS);
    DispatchProcessor(39);
    ProcStore(reply, ResponseText);
    ProcStoreNum(-1, LinkOutcome);
    ProcStoreNum('Q', ProgramOption);
    DispatchProcessor(39);
    if (ProcFetch(PGMS).size() > 4096) std::abort();

    // The settlement: the header's answer, then a detail from a stored one.
    ProcStoreNum(-1, SettleRecordNo);
    ProcStoreNum(control & 1 ? -1 : 0, SettleState);
    ProcStoreNum(control & 2 ? 1 : 0, OperatingMode);
    ProcStore(reply, ResponseText);
    DispatchProcessor(33);
    ProcStore(reply, ResponseText);
    ProcStore(reply.substr(0, 30), PS2000Data);
    ProcStoreNum(control % 10, IndustryClass);
    ProcStoreNum(control & 4 ? 4 : 1, TxnType);
    PutField(reply.substr(0, 40), 0);
    DispatchProcessor(18);
    DispatchProcessor(19);
    return 0;
}
