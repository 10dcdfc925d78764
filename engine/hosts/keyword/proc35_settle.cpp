// Module "M": the settlement request and closing record, and the follow-up
// of answers that come in parts: an answer with a counter is followed by a
// record "50" with the counter one lower, and the request of such a
// transaction is kept in the balance file (".BAL").
#include "core/amounts.h"
#include "core/file_open.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/table_files.h"
#include "core/text_services.h"
#include "hosts/keyword/proc35.h"
#include "txn/batch_append.h"
#include "txn/batch_line.h"

namespace nvx {
namespace keyword {
namespace {

const std::string kFs(1, '\x1c');
constexpr int32_t kCodeM = 'M';

bool ContinuedRequest(const std::string& request) {
    return request == "C1" || request == "C3" || request == "C5";
}

// The counter the answer carries (characters 12 to 14 of its parsed text).
int32_t CarriedCounter(const std::string& parsed) { return TextToNum(MidText(parsed, 12, 3)); }

}  // namespace

void SettlementHeaderOp() {
    ModuleState& m = Module();
    std::string total = ProcFetch(BatchTotalAmount);
    if (ProcFetchNum(ProcessorCode) == kCodeM) {
        total = AbsNumText(total);
        if (TextLength(total) < 3) total = FormatSignedAmount(total, 3);
    }
    m.work = kFs + ProcFetch(SettleBatchRef) + kFs + total;
    m.record = m.work;
    ProcStore(m.work, SettleHeader);
}

void ClosingRecordOp() {
    ModuleState& m = Module();
    ProcStore("87", MessageBody);
    ProcStoreNum(0, SettleState);
    m.record = "87" + m.record;
}

void BalanceFollowUpOp() {
    ModuleState& m = Module();
    // The answer to a follow-up comes back with the continued request put
    // back, answer and all: read again it would ask for the same part once
    // more, without end. One follow-up per answer.
    if (m.followUpSent) {
        m.followUpSent = false;
        ProcStoreNum(m.followUpApproval, AuthorizeOKStore);
        return;
    }
    // Only the host's own answers come in parts: an answer the terminal
    // made (a return, a force, a floor-limit approval) is never followed
    // up, and keeps nothing for a follow-up.
    if (m.answerMadeHere) {
        m.answerMadeHere = false;
        return;
    }
    std::string parsed;
    ParseKeywordReply(parsed);
    if (ProcFetchNum(TxnType) == TxnKind::None || TextLength(parsed) <= 13 || ProcFetchNum(OperatingMode) != 0) return;
    m.counter = CarriedCounter(parsed) - 1;
    int32_t value = -1;
    SaveContextAZ(0, value);
    const std::string name = ProcFetch(BatchBase) + ProcFetch(SeqFileName) + ".BAL";
    const std::string path = BatchDataPath(name);
    bool saved = true;
    bool continued = false;
    if (ContinuedRequest(ProcFetch(RequestText))) {
        int32_t file = 0, failed = 0;
        OpenFileRetry(path, OpenRead, file, failed);
        bool refused = false;
        if (failed == 0 && file != 0) {
            // The kept request comes back with the answer it was given, so
            // that the counter read again is the kept one, not this answer's.
            SplitRequestFields(file, kSplitExtension);
            CloseFileNo(file);
            std::string again;
            ParseKeywordReply(again);
            // Counters run down to "000": the follow-up asks for the part
            // one below this answer's, which the kept request must not have
            // reached already (a part asked for twice is refused).
            refused = TextLength(again) > 13 && m.counter >= CarriedCounter(again);
        }
        SaveContextAZ(1, value);
        saved = false;
        if (failed == 0 && !refused) {
            const std::string tail = MidText(parsed, 7, 5) + FormatSignedNum(m.counter, 3);
            const int32_t p = FindText(m.record, kFs);
            const int32_t length = TextLength(m.record);
            m.record = "50" + MidText(m.record, p + 4, length - p - 5) + tail;
            m.work = "~";
            m.followUpSent = true;
            m.followUpApproval = ProcFetchNum(AuthorizeOKStore);
            // The kept request has served its one continuation.
            RemoveFile(path);
            continued = true;
        }
    }
    if (m.counter != -1 && !continued) {
        // The writer puts the parked request back: park it once more when
        // it was already put back, so that each park has one put-back.
        if (!saved) SaveContextAZ(0, value);
        WriteBalanceFile(value);
        return;
    }
    if (saved) SaveContextAZ(1, value);
}

}  // namespace keyword
}  // namespace nvx
