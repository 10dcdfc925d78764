// What the fuzz targets of the small hosts' replies share: the first byte
// picks the link, the approval flag, the status and settlement states and
// the request code; the rest is the reply, which the module's readers (the
// operations given) and the bank-message step take as it comes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "batch/batch.h"
#include "core/data_paths.h"
#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace fuzz_small {

inline int TakeReply(int32_t code, std::initializer_list<int> ops, const uint8_t* data, size_t size,
                     void (*more)(uint8_t control) = nullptr) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace nvx;
    ProcStoreNum(code, ProcessorCode);
    ProcStoreNum(code, SettleProcessorCode);
    ProcStoreNum(control % 3 + 1, LinkMode);
    ProcStoreNum(control & 4 ? -1 : 0, AuthOK);
    ProcStoreNum(control & 8 ? -1 : 0, StatusCommand);
    ProcStoreNum(control & 16 ? -1 : 0, AuthAnswerSwitch);
    ProcStoreNum(control & 32 ? 5 : 1, TxnType);
    static const char* const kCodes[] = {"C1", "Ci", "Cf", "C5"};
    ProcStore(kCodes[(control >> 6) & 3], RequestText);
    ProcStore(reply.substr(0, 40), AnswerText);
    ProcStore(reply.substr(0, 30), StoredApprovalText);
    if (more) more(control);
    PutField("4111111111111111", 0);
    for (int op : ops) {
        ProcStore(reply, ResponseText);
        DispatchProcessor(op);
    }
    ProcStore(reply, ResponseText);
    std::string answer, ps2000;
    int32_t outcome = control & 2 ? -1 : -2;
    BankMessage(answer, outcome, ps2000);
    return 0;
}

}  // namespace fuzz_small
