// Replies of the keyword-reply host "M" (and "m" and "B" in front of it)
// through the module's readers: the approval by status words, the reply
// reading with its keywords and PS2000 part, the answer shown to the clerk,
// the duplicate and capture tests, and the follow-up of an answer with a
// counter. The first byte picks the processor, the request, the
// transaction type and the approval state; the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace nvx;
    static const int32_t kCodes[] = {'M', 'm', 'B', 'M'};
    static const char* const kRequests[] = {"C1", "Db", "Ct", "Dt"};
    ProcStoreNum(kCodes[control & 3], ProcessorCode);
    ProcStoreNum(1, LinkMode);
    ProcStore(kRequests[(control >> 2) & 3], RequestText);
    ProcStoreNum((control >> 4) & 7, TxnType);
    ProcStoreNum(control & 128 ? -1 : 0, AuthorizeOKStore);
    ProcStoreNum(-1, AmountField);
    ProcStoreNum(-1, AvsPostalField);
    ProcStore(reply, ResponseText);
    ProcStore(reply, AnswerText);
    DispatchProcessor(2);
    ProcStoreNum(ProcFetchNum(ResultText), AuthOK);
    DispatchProcessor(3);
    ProcStoreNum(-1, AuthAnswerSwitch);
    DispatchProcessor(4);
    DispatchProcessor(14);
    DispatchProcessor(29);
    // Demonstration mode: the follow-up reads the answer but keeps no file.
    ProcStoreNum(1, OperatingMode);
    ProcStore("01\x1c" "4111111111111111\x1c" "1250", HostRecord);
    DispatchProcessor(9);
    return 0;
}
