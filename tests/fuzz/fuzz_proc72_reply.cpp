// Host replies from outside through processor "r": the reply is judged,
// its texts are taken apart, and it is read as the answer to a settlement
// close (which may ask for a record again, then checked and rebuilt). The
// first byte sets the approval, the status command, the request code and
// whether the close is due; the rest is the reply.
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
        ProcStore(work + "NVX.", DataPath);
        ProcStore(work + "NORVALE", BatchBase);
        ProcStore("NORVALEX.", FilePrefix);
        MessageText(0);
        ProcStore(TodayDate(), CurrentDate);
        ProcStore("..", DecimalChar);
        ProcStoreNum('r', ProcessorCode);
        ProcStoreNum('r', SettleProcessorCode);
        ProcStore("TERM0001", ResultText);
        KeyedText(-4, 0);
        ProcStore("V", MerchantLetters);
        ProcStoreNum(0, SettleEntry);
        ProcStore("ACT EXP AMT CVV ", FieldTagCells);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nvx;
    static Engine engine;
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    ProcStore("TERM0001\x1c", MessageHeader);
    ProcStore("000004", SequenceNumber);
    DispatchProcessor(5);
    PutField("987", 3);
    ProcStore((flags & 4) ? "Ci" : "C1", RequestText);
    ProcStoreNum((flags & 2) ? -1 : 0, StatusCommand);
    ProcStore(reply, ResponseText);
    DispatchProcessor(2);
    ProcStoreNum((flags & 1) ? -1 : 0, AuthOK);
    DispatchProcessor(3);
    ProcStore(reply, ResponseText);
    ProcStoreNum(-1, BatchEnd);
    ProcStoreNum((flags & 8) ? -1 : 0, SettleTextEmpty);
    DispatchProcessor(33);
    ProcStoreNum(1, TxnType);
    ProcStore("C1", TxnStatus);
    DispatchProcessor(14);
    ProcStore(
        "\x1c"
        "DETAIL",
        HostRecord);
    DispatchProcessor(19);
    DispatchProcessor(23);
    return 0;
}
