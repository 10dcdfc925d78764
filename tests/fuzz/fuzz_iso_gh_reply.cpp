// Host replies from outside through the G/Z and H modules: the reply is
// unpacked, checked against the request, judged, given its answer text, its
// reversal step and its follow-up (an 0810 with its trace number and card
// range limits among them), and printed on a receipt, by the merchant that
// the first byte picks (0: G, 1: H), on the shipped definitions. The second
// byte's bits: no reply, reverse marker, network management, approved; the
// rest is the reply as it came off the line.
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
#include "setup/iso8583_message.h"

namespace {

constexpr int kMerchants = 2;
const char* const kSetups[kMerchants] = {
    "1234567890123"
    "45ABCDE00050XX978ABCDE5411NG",
    "1234567890280"
    "45ABCDE00000XX978ABCDE541100050H"};

struct Engine {
    std::string requests[kMerchants];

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
        ProcStore("CC", MerchantLetters);
        ProcStore("..", DecimalChar);
        ProcStore("C1", RequestText);
        ProcStore("4111111111111111", RequestField0 + 1);
        ProcStore("2512", RequestField0 + 2);
        ProcStore("10.00", RequestField0 + 3);
        for (int m = 0; m < kMerchants; ++m) {
            ProcStore(kSetups[m], ResultText);
            KeyedText(-2, m);
            ProcStore("TERM0001MERCHANT0000001", ResultText);
            KeyedText(-4, m);
            ProcStoreNum('^', ProcessorCode);
            ProcStoreNum('^', SettleProcessorCode);
            ProcStoreNum(m, MerchantIndex);
            DispatchProcessor(35);
            ProcStore("020000", MessageBody);
            ProcStoreNum(1, AccountField);
            ProcStoreNum(2, ExpiryField);
            ProcStoreNum(3, AmountField);
            ProcStoreNum(1, TxnType);
            ProcStore("1000", TxnAmount);
            ProcStore("000045", SequenceNumber);
            ProcStoreNum(-1, FieldIndex);
            DispatchProcessor(1);
            requests[m] = ProcFetch(HostRecord);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nvx;
    static Engine engine;
    if (size < 2) return 0;
    const int m = data[0] % kMerchants;
    ProcStoreNum(m, MerchantIndex);
    ProcStore(engine.requests[m], HostRecord);
    const bool none = data[1] & 1;
    ProcStore(
        none ? MessageText(104) : std::string(reinterpret_cast<const char*>(data) + 2, size - 2),
        ResponseText);
    ProcStoreNum(none ? 2 : 0, EscTimeoutClass);
    ProcStoreNum((data[1] & 2) ? -1 : 0, ReverseStore);
    ProcStore((data[1] & 4) ? "080000" : "020000", MessageBody);
    const int32_t approved = (data[1] & 8) ? -1 : 0;
    ProcStoreNum(approved, AuthOK);
    ProcStoreNum(approved, AuthorizeOKStore);
    for (int op : {27, 29, 2, 3, 20, 9, 14, 37}) DispatchProcessor(op);
    return 0;
}
