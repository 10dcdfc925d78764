// The small steps that the batch transmit and the record loop take around
// every stored record: its routing by card before it is sent, the status
// alert of a run that stops, and the retirement of a request file once its
// requests are answered.
#include <optional>

#include "batch/batch.h"
#include "core/card_masking.h"
#include "core/companion_files.h"
#include "core/engine_log.h"
#include "core/file_services.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "platform/files.h"

namespace nvx {

namespace {

constexpr int32_t kSlotExpirySwap = ExpiryOrder;  // -2: stored expiries are MMYY
constexpr int32_t kSwapExpiries = -2;
constexpr int32_t MsgWorkedRequestFile = 492;
constexpr int32_t kKeepAnswerName = 3;

}  // namespace

void RouteBatchRecord(int32_t recordNumber, int32_t& done) {
    if (done != 0) return;
    LogRequestMasked(recordNumber);
    done = -1;
    const int32_t expiryField = ProcFetchNum(ExpiryField);
    if (expiryField != -1 && ProcFetchNum(kSlotExpirySwap) == kSwapExpiries) {
        const std::string expiry = GetField(expiryField);
        if (TextLength(expiry) >= 4)
            PutField(MidText(expiry, 3, 2) + LeftText(expiry, 2) + MidTextFrom(expiry, 5), expiryField);
    }
    const int32_t accountField = ProcFetchNum(AccountField);
    ProcStore(accountField == -1 ? std::string() : GetField(accountField), CardRouting);
    // Routing mode identifies the card itself when the record names no
    // processor entry of its own.
    int32_t entry = 99;
    SelectProcessorEntry(entry);
}

void ConsoleStatusAlert(const std::string& text) {
    if (ProcFetchNum(ConsoleMode) == 0) return;
    const bool wait = ProcFetchNum(PinPadSetting) != 1 && ProcFetchNum(BatchFileOverride) == 0 &&
                      (ProcFetchNum(ReceiptToAnswerFile) == 0 || ProcFetchNum(ConsoleMenuFlag) != 0);
    ShowStatus(text, -1, wait ? 1 : 0, 0);
}

void RetireRequestFiles(int32_t& pending) {
    if (pending == 0) return;
    const std::string request = ProcFetch(RunRequestFile);
    if (!request.empty()) {
        // The worked request stays to be seen under the worked name, with
        // its card numbers and tracks masked and for the engine's user
        // alone: what the sender wrote is readable by anyone on the machine.
        // A copy left from before goes first, so the new one does not take
        // its mode.
        std::string worked = NumToText(-MsgWorkedRequestFile);
        ResolveDataPath(worked, 0, kBaseDataDir);
        RemoveFile(worked);
        if (const std::optional<std::string> sent = platform::ReadWholeFile(NativeFileName(request)))
            platform::WriteFileAtomic(NativeFileName(worked), MaskCardNumbers(*sent));
        // A request file that stays would be served again.
        RemoveFile(request);
    }
    const std::string answer = ProcFetch(RunAnswerFile);
    const int32_t hourly = ProcFetchNum(HourlyRequestFlag);
    if (!answer.empty() && hourly != kKeepAnswerName &&
        (ProcFetchNum(FinishRequestFlag) == 0 || (hourly != 0 && hourly != 1))) {
        int32_t result = 0;
        RenameFile(answer, CompanionFileName(answer), result);
    }
    ProcStore(std::string(), RunRequestFile);
    ProcStore(std::string(), RunAnswerFile);
    if (ProcFetchNum(QueuedRequestCount) == 0) pending = 0;
}

}  // namespace nvx
