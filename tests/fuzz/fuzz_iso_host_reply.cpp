// Host replies from outside through the ISO 8583 family's modules: the reply
// is unpacked, judged, given its answer text and its follow-up, and laid out
// as online totals, by the module of the merchant that the first byte picks
// (the default host, the packed host of letter I, or the M/N/O/V host), on
// the shipped definitions. The second byte says whether the exchange timed
// out; the rest is the reply.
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

constexpr int kMerchants = 3;
const char* const kSetups[kMerchants] = {"1234567890001020000NA", "1234567890001020000NI",
                                         "1234567890001020000NM"};

struct Engine {
    std::string requests[kMerchants];

    Engine() {
        using namespace nvx;
        char dir[] = "/tmp/nvxfuzz.XXXXXX";
        const std::string work = mkdtemp(dir) ? std::string(dir) + "/" : std::string("/tmp/");
        ProcStore(std::string(NVX_DATA_DIR) + "/", ProgramDir);
        ProcStore(work + "NVX.", DataPath);
        ProcStore("NORVALEX.", FilePrefix);
        MessageText(0);
        ProcStore(TodayDate(), CurrentDate);
        ProcStore("C1", RequestText);
        ProcStore("4111111111111111", RequestField0 + 1);
        ProcStore("2512", RequestField0 + 2);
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
            ProcStore("1000", TxnAmount);
            ProcStore("000123", TraceNumber);
            ProcStoreNum(-1, FieldIndex);
            DispatchProcessor(1);
            DispatchProcessor(23);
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
    ProcStore(std::string(reinterpret_cast<const char*>(data) + 2, size - 2), ResponseText);
    ProcStoreNum((data[1] & 1) ? 2 : 0, EscTimeoutClass);
    ProcStoreNum((data[1] & 2) ? -1 : 0, ReverseStore);
    ProcStore((data[1] & 4) ? "080000" : "020000", MessageBody);
    for (int op : {27, 2, 3, 20, 22, 9}) {
        ProcStoreNum(op == 3 && (data[1] & 8) ? -1 : 0, AuthOK);
        DispatchProcessor(op);
    }
    return 0;
}
