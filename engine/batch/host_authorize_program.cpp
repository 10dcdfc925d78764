// Program "A" of the next-program loop: one transaction's exchange with the
// host (or with an outside communications program through files), the
// receipt of an approved credit sale, and the processor module's last word
// with `AfterHostExchange`, which may hand over a new terminal identifier.
#include "batch/batch.h"
#include "comms/comms.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/keyed_setup_texts.h"
#include "core/program_entries.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "txn/batch_append.h"
#include "txn/file_host_exchange.h"
#include "txn/receipt_printing.h"

namespace nvx {

namespace {

constexpr int32_t kIdentifierLength = 16;
constexpr int32_t kIdentifierStart = 11;
constexpr int32_t kSectionIdentification = 2;
constexpr int32_t kSerDevReceiptMode = 4;

bool DeviceTakesReceipt(int32_t type) { return type == 0 || type == 2 || type == 4; }

// `AfterHostExchange` may return the entry's new 16-character identifier; it
// replaces characters 11 to 26 of the entry's identification record.
void TakeOverIdentifier() {
    const std::string id = ProcFetch(ResultText);
    if (TextLength(id) != kIdentifierLength) return;
    const int32_t entry = ProcFetchNum(MerchantIndex);
    std::string record = KeyedText(kSectionIdentification, entry);
    if (MidText(record, kIdentifierStart, kIdentifierLength) == id) return;
    if (TextLength(record) < kIdentifierStart + kIdentifierLength - 1)
        record += SpaceText(kIdentifierStart + kIdentifierLength - 1 - TextLength(record));
    SetMidText(record, kIdentifierStart, kIdentifierLength, id);
    ProcStore(record, ResultText);
    KeyedText(-kSectionIdentification, entry);
    WriteSetupRecordFile();
}

}  // namespace

void HostAuthorizeProgram() {
    int32_t approval = ProcFetchNum(AuthorizeOKStore);
    const int32_t option = ProcFetchNum(ProgramOption);
    if (option == 'Q' || option == 'S') {
        SaveContextAZ(1, approval);
        ProcStoreNum(0, ConsoleSuppressed);
        if (option == 'S') ProcStoreNum(-1, ConsoleMode);
    } else {
        int32_t status = 0;
        if (ProcFetchNum(FileExchangeFlag) != 0) {
            FileHostExchange(approval, status);
        } else {
            HostExchange(approval, status);
        }
        if (status == -1) {
            ProcStoreNum(approval, AuthorizeOKStore);
            return;
        }
        if (status == 1) return;
        if (approval != 0 && ProcFetchNum(PaymentType) == Payment::Credit &&
            ProcFetchNum(OfflineMode) == 0 && ProcFetchNum(SerDevType) != -1) {
            ProcStore(ProcFetch(YesLetter), ReceiptBlock);
            ProcStore(ProcFetch(TxnStatus), ReceiptKind);
            PrintReceipt();
            if (DeviceTakesReceipt(ProcFetchNum(SerDevType))) {
                int32_t mode = kSerDevReceiptMode, number = 0;
                std::string none;
                SerDevIO(mode, number, none);
            }
        }
    }
    DispatchProcessor(ModuleOp::AfterHostExchange);
    TakeOverIdentifier();
    ProcStoreNum(approval, AuthorizeOKStore);
}

NVX_REGISTER_LOOP_PROGRAM(HostAuthorize, HostAuthorizeProgram);

}  // namespace nvx
