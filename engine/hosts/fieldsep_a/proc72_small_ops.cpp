// Processor "r": the short answers other programs ask of the module (the
// automatic-settlement trigger, the reversal test, the answer character, the
// record-number reset, the link settings and the lodging summary), and the
// module's state.
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/fieldsep_a/proc72.h"

namespace nvx {
namespace host_r {

namespace {
void ResetModuleR() { State().reset(); }
NVX_REGISTER_RESET(ResetModuleR);
}  // namespace

RState& State() {
    static RState s;
    return s;
}

void ReversalSettleTrigger(RCall&) {
    // Record numbers in the 400s and 500s mean the host's batch is filling
    // up: settle before it refuses more.
    const int32_t n = TextToNum(RightText(ProcFetch(SequenceNumber), 3));
    if ((n > 400 && n < 500) || (n > 500 && n < 600)) ProcStoreNum(99, AutoSettleState);
}

void ReversalTest(RCall& c) {
    if (ProcFetchNum(LinkMode) == LinkKind::Dial &&
        (ProcFetchNum(AuthorizeOKStore) == 0 || ProcFetchNum(TxnType) != TxnKind::Sale))
        c.result = "~";
}

void AnswerCharacter(RCall& c) {
    const bool card = ProcFetchNum(CardParseResult) != 0;
    char ch;
    if (ProcFetchNum(SettleFlag) != 0) {
        ch = ProcFetch(MessageBody) != "00" && card ? 'A' : '@';
    } else {
        ch = card ? 'A' : '@';
        const int32_t keep = ProcFetchNum(KeepLineOpenFlag);
        const int32_t close = ProcFetchNum(HostCloseMode);
        if ((keep == 0 && (close == 1 || close == 2)) || (keep != 0 && close != -1)) ch += 2;
    }
    if (State().closeState == kResendAnswerDue) ch = '@';
    c.result = std::string(1, ch);
}

void RecordNumberReset(RCall&) {
    if (ProcFetchNum(LinkMode) == LinkKind::Dial && ProcFetchNum(TxnType) != TxnKind::Sale)
        ProcStore("000000", SequenceNumber);
}

void LinkSettings(RCall&) {
    ProcStoreNum(-1, SessionStxIsNewAnswer);
    ProcStoreNum(1, SessionSilenceAcks);
    ProcStoreNum(4, SessionNakLimit);
}

void LodgingSummary(RCall&) {
    ProcStore("0", ResultStatus);
    if (ProcFetchNum(IndustryClass) != Industry::Hotel) return;
    const std::string FS(1, kFs);
    ProcStore(ProcFetch(SummaryAmount1) + FS + ProcFetch(SummaryAmount2) + FS + "1" + FS +
                  LeftText(ProcFetch(SummaryE02), 8) + FS + FS + "1" + FS,
              SummaryZip);
}

}  // namespace host_r
}  // namespace nvx
