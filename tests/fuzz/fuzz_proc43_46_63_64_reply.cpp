// Replies of the hosts of processors "U", "X", "i" and "j" through the
// modules' readers: the approval test, the answer text and the training
// answer. The first byte picks the processor, the link, the approval, the
// card type and the training switch; the rest is the reply.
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
    static const int32_t kCodes[] = {'U', 'X', 'i', 'j'};
    static const char* const kTypes[] = {"MO", "PL", "OC", "VI"};
    ProcStoreNum(kCodes[control & 3], ProcessorCode);
    ProcStoreNum((control >> 2) & 1 ? 3 : 1, LinkMode);
    ProcStore(kTypes[(control >> 3) & 3], CardTypeCode);
    ProcStoreNum(control & 32 ? -1 : 0, AuthAnswerSwitch);
    ProcStore(control & 64 ? "GO" : "C1", RequestText);
    ProcStore(reply, ResponseText);
    ProcStore(reply, AnswerText);
    DispatchProcessor(2);
    ProcStoreNum(ProcFetchNum(ResultText) != 0 || control & 128 ? -1 : 0, AuthOK);
    DispatchProcessor(3);
    DispatchProcessor(4);
    return 0;
}
