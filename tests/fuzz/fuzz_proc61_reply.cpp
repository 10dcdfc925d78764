// Replies of processor "g"'s host from outside: the verdict, the answer
// texts and the PS2000 letters, the small checks and the settlement detail
// record that reads the stored answer, and the answer writer's use of the
// address-verification position the module names. The first byte picks the
// payment kind, the approval flag and the status and settlement states; the
// rest is the reply.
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
    ProcStoreNum('g', ProcessorCode);
    ProcStoreNum('g', SettleProcessorCode);
    ProcStoreNum(control % 3 + 1, PaymentType);
    ProcStoreNum(control & 4 ? -1 : 0, AuthOK);
    ProcStoreNum(control & 8 ? -1 : 0, StatusCommand);
    ProcStoreNum(control & 16 ? 2 : 1, SettleFlag);
    ProcStoreNum(control & 32 ? 1 : 3, TxnType);
    ProcStore("ACT EXP AMT CVV ", FieldTagCells);
    PutField("4111111111111111", 0);
    PutField(reply.substr(0, 4), 3);
    ProcStoreNum(-1, AvsPostalField);
    ProcStoreNum(-1, AvsStreetField);
    for (int op : {2, 3, 14, 21, 29, 33}) {
        ProcStore(reply, ResponseText);
        DispatchProcessor(op);
    }
    ProcStore(reply, ResponseText);
    ProcStore(reply.substr(0, 30), StoredApprovalText);
    ProcStore(reply.substr(0, 23), PS2000Data);
    ProcStore("00", MessageBody);
    ProcStore(std::string(), HostRecord);
    DispatchProcessor(18);
    ProcStore(reply, ResponseText);
    std::string answer, ps2000;
    int32_t outcome = control & 64 ? -1 : -2;
    BankMessage(answer, outcome, ps2000);
    return 0;
}
