// Replies of processor "Q"'s host through the module's readers: the verdict,
// the answer text with its address position (on their own and through the
// engine's approval test and answer builder), the settlement reply
// clean-up and the reply flag; a report page (and the report text in lines
// of 31) and a reply of the parameter download. The first byte picks the
// request kind, the approval flag and the transaction type; the rest is the
// reply.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/batch.h"
#include "core/dispatcher.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace {

// The report file and the setup record file land in a scratch directory.
struct Scratch {
    Scratch() {
        char dir[] = "/tmp/nvxfuzzq.XXXXXX";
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
    static Scratch scratch;
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace nvx;
    ProcStoreNum('Q', ProcessorCode);
    ProcStoreNum('Q', SettleProcessorCode);
    ProcStore(control & 1 ? "ST" : (control & 2 ? "Db" : "C1"), RequestText);
    ProcStoreNum(control & 4 ? -1 : 0, AuthOK);
    ProcStoreNum(control & 8 ? 2 : 1, TxnType);
    ProcStoreNum(control & 16 ? -1 : 0, SettleState);
    ProcStore(reply, ResponseText);

    DispatchProcessor(2);
    DispatchProcessor(3);
    DispatchProcessor(33);
    ProcStore(reply, ResponseText);
    DispatchProcessor(45);

    int32_t outcome = 0;
    CheckAuthApproval(outcome);
    std::string answer, ps2000;
    outcome = control & 32 ? -1 : -2;
    BankMessage(answer, outcome, ps2000);

    // A report page, then the report text.
    ProcStore(control & 64 ? "Cr" : "Ct", RequestText);
    ProcStoreNum(control & 4 ? -1 : 0, AuthorizeOKStore);
    ProcStore(reply, ResponseText);
    DispatchProcessor(9);
    DispatchProcessor(3);
    // A reply of the parameter download into the entries on processor Q.
    ProcStoreNum('Q', MerchantProcessor);
    ProcStoreNum('Q', MerchantProcessor2 + 1);
    ProcStoreNum('Q', ProgramOption);
    ProcStoreNum(-1, LinkOutcome);
    ProcStore(std::string(), PGMS);
    ProcStore(reply, ResponseText);
    DispatchProcessor(39);
    return 0;
}
