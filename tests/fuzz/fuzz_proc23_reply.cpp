// Replies of processor "A"'s host through the module's readers: the short
// authorization reply through the approval test, the clerk's text and the
// answer builder; a line of the host's reply file through the "CTR" reader
// and the answer text made from it, in both the plain and the reference
// variant. The first byte picks the approval flag, the live or training
// operation, the batch-run flag, the processor code and the variant; the
// rest is the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/batch.h"
#include "core/data_paths.h"
#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "hosts/batch_file/proc23.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace nvx;
    ProcStoreNum(control & 16 ? '9' : 'A', ProcessorCode);
    ProcStoreNum(control & 1 ? -1 : 0, AuthOK);
    ProcStoreNum(control & 2 ? 1 : 0, OperatingMode);
    ProcStoreNum(control & 4 ? -1 : 0, BatchRunFlag);
    ProcStoreNum(control & 8 ? 57 : 0, InstallCode1);
    ProcStoreNum(control & 32 ? -1 : 0, AuthAnswerSwitch);
    ProcStoreNum(control & 64 ? 1 : 0, StatusCommand);
    ProcStore(reply, ResponseText);
    ProcStore(reply, AnswerText);
    DispatchProcessor(2);
    DispatchProcessor(3);
    DispatchProcessor(4);
    int32_t outcome = 0;
    CheckAuthApproval(outcome);

    const bool reference = (control & 128) != 0;
    const batchfile::CtrLine line = batchfile::ParseCtrLine(reply, reference);
    if (line.hasAmount && line.amount.size() > 9) __builtin_trap();
    const std::string answer = batchfile::CtrAnswerText(reply, reference ? 9 : 0, "840");
    for (char c : answer)
        if (c == '\r' || c == '\n' || c == '\0') __builtin_trap();
    return 0;
}
