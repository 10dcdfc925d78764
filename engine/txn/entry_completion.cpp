#include "txn/entry_completion.h"

#include "core/engine_log.h"
#include "core/request_fields.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/check_step.h"
#include "txn/entry_helpers.h"

namespace nvx {

namespace {
constexpr int32_t kMsgPinPadRequired = 27;
constexpr int32_t kMsgPinPadNotReady = 28;
constexpr int32_t kSlotPinPadWanted = 402;
constexpr int32_t kSlotPadResult = 299;
constexpr int32_t kSlotFirstSaved = 333;
}  // namespace

void EntryCompletion(CheckShared& s) {
    const std::string code = ProcFetch(RequestText);
    const int32_t run = ProcFetchNum(RunMode);
    const int32_t payment = ProcFetchNum(PaymentType);
    const int32_t expiryField = ProcFetchNum(ExpiryField);
    if (s.itemState != 0 || s.answerReady != 0 || ProcFetchNum(RequestSource) != 0) {
        if (expiryField >= 0) PutField(LeftText(GetField(expiryField), 4), expiryField);
        int32_t probe = -1;
        CheckEntryMethod(probe);
        const int32_t proc = ProcFetchNum(ProcessorCode);
        s.processorOFlag = (proc == 'O' || proc == 'o') ? -1 : 0;
        if (expiryField >= 0 && !s.swipeText.empty())
            PutField(GetField(expiryField) + s.swipeText, expiryField);
    }
    if (s.answerReady == 0) {
        const bool padStage = ProcFetchNum(PinPadSetting) == -1 ||
                              (ProcFetchNum(AccountField) >= 0 && ProcFetchNum(ShownFieldLimit) > 2) ||
                              ((payment == 2 || payment == 4) && CharCodeAt(code, 2) < 'B');
        if (padStage) {
            int32_t p = ProcFetchNum(kSlotPinPadWanted);
            if ((payment == 2 || payment == 4 || p != 0) && ProcFetchNum(kSlotPadResult) == 0) p = -1;
            const bool ask = (p == -1 && ProcFetchNum(kSlotPadResult) == 0) ||
                             ((payment == 2 || payment == 4) && ProcFetchNum(kSlotPadResult) == 0 &&
                              ProcFetchNum(SerDevType) != -1 && ProcFetchNum(OperatingMode) == 0);
            if (ask) {
                if (ProcFetchNum(OperatingMode) != 0) {
                    p = 0;
                } else if ((payment == 2 || payment == 4) &&
                           !(ProcFetchNum(InstallCode2) == 52 && ProcFetchNum(TxnType) == 3)) {
                    ShowStatusMessage(kMsgPinPadRequired, 0, 0, 0);
                    s.stepRoute = RouteRefusedStatus;
                    return;
                } else {
                    int32_t answer = 0;
                    AskRetry(kMsgPinPadNotReady, 0, answer);
                    p = answer == -1 ? -1 : 0;
                }
            }
            ProcStoreNum(p, kSlotPinPadWanted);
        }
        s.typeAheadText.clear();
        s.stepRoute = RouteNeedsEntry;
        return;
    }
    if (LeftText(code, 1) != "P") {
        s.itemLimit = TextToNum(TagValueOrDefault("CMz", "0"));
        s.itemCount = 0;
    }
    // The operator is not asked inside the library: the answer is 0.
    if (LeftText(code, 1) == "P") {
        s.stepRoute = RouteLineItem;
        return;
    }
    const int32_t count = ProcFetchNum(FieldCount);
    for (int32_t n = 0; n <= count && n < kRequestFieldCount; ++n) PutField(ProcFetch(kSlotFirstSaved + n), n);
    s.resumeItem = 0;
    const bool fileClass = run == 'O' || run == 'C' || run == 'T' || run == 'X' || run == 'Y' || run == 'c';
    s.stepRoute = fileClass ? RouteReentryFile : RouteReentry;
}

}  // namespace nvx
