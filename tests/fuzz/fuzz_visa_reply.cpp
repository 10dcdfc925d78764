// Replies of the Visa-format hosts through the modules' readers: the credit
// side's verdict, answer text, response flag, date patch and reference; the
// same operations of module v's own side (debit and checks) and of the
// codes V, k and s, with the debit follow-up record; module 4's approval
// test, display text, status conversion, reversal decision and reply check;
// and the plain-text check answers of codes "2" and "3". The first byte picks the code, the
// payment kind and the flags; the rest is the reply.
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
    static const char kCodes[] = {'v', 'E', 'V', 'k', 's', '3', '2', '4'};
    const int32_t code = kCodes[control & 7];
    ProcStoreNum(code, ProcessorCode);
    ProcStoreNum(code, SettleProcessorCode);
    ProcStoreNum(1 + ((control >> 3) & 3), PaymentType);  // 1 credit .. 4
    ProcStoreNum(control & 32 ? -1 : 0, StatusCommand);
    ProcStoreNum(control & 64 ? -1 : 0, AuthOK);
    ProcStoreNum(control & 128 ? 2 : 1, IndustryClass);
    ProcStoreNum(control & 128 ? 8 : 1, TxnType);
    ProcStoreNum(control & 64 ? 2 : -1, AccountField);
    ProcStoreNum(control & 16 ? 1 : 0, MerchantIndex);
    ProcStore("K0.ZBIN400001MERCH01ASTORE0010R", MessageHeader);
    ProcStore("MERCHANT00000000017788TERMINAL0000000001A50000", MerchantIdText);
    ProcStore("000017", SequenceNumber);
    ProcStore(reply, ResponseText);

    ProcStore(control & 8 ? "D1" : "C1", RequestText);
    ProcStore("11", MessageBody);
    ProcStoreNum(control & 16 ? -1 : 0, LrcChkStore);
    for (int32_t op : {2, 3, 4, 9, 14, 20, 26, 27, 28, 33, 44}) {
        ProcStore(reply, ResponseText);
        DispatchProcessor(op);
    }
    // The follow-up record's second call, so that the next input starts clear.
    DispatchProcessor(9);

    ProcStore(reply, ResponseText);
    ProcStoreNum(0, StatusCommand);
    int32_t outcome = 0;
    CheckAuthApproval(outcome);
    std::string answer, ps2000;
    outcome = control & 64 ? -1 : -2;
    BankMessage(answer, outcome, ps2000);
    return 0;
}
