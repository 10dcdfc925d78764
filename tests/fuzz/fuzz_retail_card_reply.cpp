// Replies of processor "P"'s host through the module's readers: the
// approval flag, the answer text, the multi-part collection (a reply read
// again and again as the parts of one answer, up to the module's cap), the
// reversal and retry decisions and the inquiry screens. The first byte picks
// the request code, the approval flag, the status command, the link and how
// many times the reply is taken as a part; the rest is the reply.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/dispatcher.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace {

// The sequence-number file of the follow-ups lands in a scratch directory.
struct RetailScratch {
    RetailScratch() {
        char dir[] = "/tmp/nvxfuzzp.XXXXXX";
        const std::string work = mkdtemp(dir) ? std::string(dir) + "/" : std::string("/tmp/");
        nvx::ProcStore(std::string(NVX_DATA_DIR) + "/", nvx::ProgramDir);
        nvx::ProcStore(work, nvx::DataDir);
        nvx::ProcStore(work, nvx::DataPath);
        nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
        nvx::MessageText(0);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RetailScratch scratch;
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace nvx;
    static const char* const kCodes[] = {"C1", "Cd", "Ct", "Ci"};
    ProcStoreNum('P', ProcessorCode);
    ProcStore(kCodes[control & 3], RequestText);
    ProcStoreNum(control & 4 ? -1 : 0, StatusCommand);
    ProcStoreNum(control & 8 ? 3 : 1, LinkMode);
    ProcStoreNum(control & 16 ? -1 : 0, ReverseStore);
    ProcStore("V", SeqFileName);
    ProcStore(reply, ResponseText);
    DispatchProcessor(2);
    ProcStoreNum(ProcFetchNum(ResultText), AuthOK);
    DispatchProcessor(3);
    DispatchProcessor(20);
    DispatchProcessor(28);
    const int rounds = 1 + ((control >> 5) & 7) * 6;
    for (int i = 0; i < rounds; ++i) {
        ProcStore(reply, ResponseText);
        DispatchProcessor(9);
        if (ProcFetch(ResultText).empty()) break;
    }
    DispatchProcessor(22);
    return 0;
}
