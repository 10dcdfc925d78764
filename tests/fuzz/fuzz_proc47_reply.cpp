// Host replies from outside through processor module "Y": the parameter
// download, the verdict (which also hides the request's verification value,
// here tagged inside request field 0), the answer text and the commercial-
// card indicator, in the standard or the X layout. The first byte's bits:
// X layout, approved, status request, link mode 1, download requested
// (then the reply is read as the parameter answer); the rest is the reply.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace {

struct Engine {
    Engine() {
        using namespace nvx;
        char dir[] = "/tmp/nvxfuzz.XXXXXX";
        const std::string work = mkdtemp(dir) ? std::string(dir) + "/" : std::string("/tmp/");
        ProcStore(std::string(NVX_DATA_DIR) + "/", ProgramDir);
        ProcStore(work, DataDir);
        ProcStore(work + "NVX.", DataPath);
        ProcStore("NORVALEX.", FilePrefix);
        MessageText(0);
        ProcStore(TodayDate(), CurrentDate);
        ProcStoreNum('Y', ProcessorCode);
        ProcStoreNum(0, MerchantIndex);
        ProcStore("YHDR0001ABCDEFGHIJ", ResultText);
        KeyedText(-4, 0);
        ProcStore("9,18005551234#22", ResultText);
        SetupTextTableB(-1, 0, 0);
        ProcStore("ACT EXP AMT CMx ", FieldTagCells);
        ProcStoreNum(1, TxnType);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nvx;
    static Engine engine;
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    ProcStore((flags & 1) ? "X25" : "", ResultText);
    SetupTextTableA(-1, 0, 0);
    const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    ProcStore("YHDR0001ABCDEFGHIJ", MessageHeader);
    PutField("4111111111111111<CVV>123<CMN>JOHN", 0);
    PutField("", 3);
    const int32_t approved = (flags & 2) ? -1 : 0;
    ProcStoreNum(approved, AuthOK);
    ProcStoreNum(approved, AuthorizeOKStore);
    ProcStoreNum((flags & 4) ? -1 : 0, StatusCommand);
    ProcStoreNum((flags & 8) ? 1 : 2, LinkMode);
    ProcStoreNum(0, SettleFlag);
    ProcStoreNum(0, OperatingMode);
    if (flags & 16) {
        // The host's offer first, so that the reply is read as parameters.
        ProcStore("96518", ResponseText);
        DispatchProcessor(27);
    }
    ProcStore(reply, ResponseText);
    DispatchProcessor(27);
    ProcStore(reply, ResponseText);
    for (int op : {2, 3, 9, 23}) DispatchProcessor(op);
    return 0;
}
