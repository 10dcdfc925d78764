// Host replies from outside through processors C, L, K, f, h, n and F: the
// reply is judged, its texts and PS2000 data are taken apart, and a
// settlement detail is built with it as the stored answer. The first byte
// picks the processor (low three bits), the approval, the status command
// and the link; the rest is the reply.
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
        ProcStore("TERM0001", ResultText);
        KeyedText(-4, 0);
        ProcStore("ACT EXP AMT CVV ", FieldTagCells);
        for (int32_t slot : {ApprovalCodeField, Amount2Field, AvsStreetField, AvsPostalField}) ProcStoreNum(-1, slot);
        ProcStoreNum(2, AmountField);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nvx;
    static Engine engine;
    if (size < 1) return 0;
    static const char kCodes[] = {'C', 'L', 'K', 'f', 'h', 'n', 'F', 'C'};
    const uint8_t flags = data[0];
    const char code = kCodes[flags & 7];
    const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    ProcStoreNum(code, ProcessorCode);
    ProcStoreNum(code, SettleProcessorCode);
    ProcStoreNum((flags & 64) ? 3 : 1, LinkMode);
    ProcStoreNum((flags & 128) ? 1 : 0, MerchantIndex);
    ProcStoreNum(1, TxnType);
    ProcStore("C1", RequestText);
    ProcStore("000004", SequenceNumber);
    PutField("4111111111111111", 0);
    PutField("75.00", 2);
    PutField("987", 3);
    ProcStoreNum(3, FieldCount);
    ProcStoreNum((flags & 16) ? -1 : 0, StatusCommand);
    ProcStore(reply, ResponseText);
    DispatchProcessor(2);
    ProcStoreNum((flags & 8) ? -1 : 0, AuthOK);
    DispatchProcessor(3);
    ProcStoreNum(0, StatusCommand);
    ProcStore("TERM0001MERCH0001HEADER", MessageHeader);
    ProcStoreNum((flags & 32) ? 6 : 1, IndustryClass);
    DispatchProcessor(5);
    ProcStore(reply, ResponseText);
    ProcStore(reply.substr(0, 40), StoredApprovalText);
    ProcStoreNum(1, SettleRecordNo);
    DispatchProcessor(18);
    DispatchProcessor(19);
    return 0;
}
