// Variant H around each exchange: before sending, a local refusal or
// approval of recognised domestic cards, the trace number of a reversal and
// the reversal copy; after the exchange, the module's reversal decision and
// the 0400 reversal (repeated once as 0401) of a request that drew no
// usable reply.
#include "core/amounts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts/iso8583_gh/variant_h.h"

namespace nvx::hv {

namespace {

constexpr int32_t kMsgInvalidAmount = 22;

Text SixDigits(const Text& n) { return RightText("000000" + n, 6); }

void ApproveOffline(HCall& c) {
    const Text code = c.Field(c.record, 3);
    gh::Put(c.merchant, c.record, 3, "00" + RightText(code, 4));
    ProcStore(c.record, HostRecord);
    State().notSent = 0;
}

void RefuseLocally(HCall& c) {
    c.result = "0" + MessageText(kMsgInvalidAmount);
    State().notSent = 1;
}

}  // namespace

void BeforeSending(HCall& c) {
    HState& st = State();
    // A message whose trace number the file could not give does not go.
    if (gh::RefuseUntakenTrace(c.result)) {
        st.notSent = 1;
        return;
    }
    const Text kind = LeftText(c.record, 3);
    if (st.reversalInProgress != 0 && st.settlementRun == 0 && kind == "040") {
        // The reversal's own number: two past the next, read and set in one
        // hold of the counter's lock, so that no other program takes it in
        // between. A counter that gives none sends no reversal under a
        // number it did not write.
        Text next;
        if (!gh::StepTraceFile(c.merchant, "2", next)) {
            c.result = "0" + ProcFetch(FileErrorText);
            st.notSent = 1;
            return;
        }
        gh::Put(c.merchant, c.record, 11, next);
    }
    if (st.cardRecognition == 1 && c.settleFlag == 0 && !c.OfflineOpen() &&
        (kind == "020" || kind == "040")) {
        if (st.reversalPending != 0) {
            if (LeftText(c.Field(c.record, 3), 2) == "88") c.result = "1";
        } else {
            const Text floor = TrimRightText(TrimLeftText(MidText(c.binRecord, 118, 5)));
            st.countLimit = TextToNum(MidText(c.binRecord, 123, 3));
            if (TextToNum(floor) != 0) {
                if (CompareAmounts(ProcFetch(TxnAmount), floor + "00") > 0)
                    RefuseLocally(c);
                else
                    ApproveOffline(c);
            } else if (st.offlineCount > 0 && st.countLimit > 0 &&
                       st.offlineCount >= st.countLimit) {
                ApproveOffline(c);
            } else {
                RefuseLocally(c);
            }
        }
    } else {
        st.notSent = 0;
    }
    if (LeftText(c.result, 1) != "0" && !c.OfflineOpen() && st.reversalPending == 0 &&
        st.reversalInProgress == 0 &&
        (c.txnType == TxnKind::Sale || c.txnType == TxnKind::C7Group ||
         c.txnType == TxnKind::Return)) {
        // An authorization that may reach the host unanswered can be
        // reversed later: a copy is kept before it goes (one for the
        // request: its own reversal and the repeats of that are undone by
        // the same copy). One that cannot be kept keeps the request from
        // going, and the answer says why.
        ProcStore(c.record, HostRecord);
        std::string why;
        if (!KeepReversalCopy(why)) {
            ProcStore(why, FileErrorText);
            c.result = "0" + why;
            st.notSent = 1;
        }
    }
}

void ReversalDecision(HCall& c) {
    HState& st = State();
    const Text reply = ProcFetch(ResponseText);
    const Text code = st.notSent != 0 ? Text("FF") : c.Field(reply, 39);
    const Text processing = st.notSent != 0 ? Text("FF") : c.Field(reply, 3);
    const Text pc2 = LeftText(processing, 2);
    const Text type = LeftText(c.body, 4);
    const bool financial = type == "0200" || LeftText(type, 3) == "040";
    const bool nothingOpen = st.settlementRun == 0 && st.reversalPending == 0 && !c.OfflineOpen() &&
                             st.reversalInProgress == 0;
    const bool resuming = st.resumeAfterNetwork != 0;
    if (c.settleFlag != 0) {
        c.result = !c.network && code != "98" ? "~~~" : "~";
        return;
    }
    if (c.network && !resuming) {
        c.result = "~";
        return;
    }
    if (c.OfflineOpen() && st.remainingCount == 0 && st.offlineResume == 0 &&
        st.sequenceAdvancePending != 0) {
        st.sequenceAdvancePending = 0;
        return;
    }
    if (c.OfflineOpen() || code == "A0") {
        c.result = "~";
        return;
    }
    const bool countReached = st.countLimit != 0 && st.offlineCount >= st.countLimit;
    if ((pc2 == "88" && countReached) ||
        ((pc2 == "00" || pc2 == "01" || (pc2 == "90" && resuming)) && st.offlineCount > 0)) {
        c.result = "~";
        if (IsApproval(code) && financial && nothingOpen) st.sequenceAdvancePending = -1;
        if (pc2 == "90" && resuming) st.sequenceAdvancePending = -1;
        return;
    }
    if (resuming) return;
    if (IsApproval(code) && financial && nothingOpen) return;
    if (st.reversalPending != 0 || st.reversalInProgress != 0 || c.reverseMarker != 0) {
        c.result = "~";
        return;
    }
    if (code == "FF") {
        // Nothing was sent: the request's copy goes and the unused trace
        // number is skipped. A copy being reversed stays, to go later.
        DropReversalCopyOfRequest();
        gh::TraceFile(c.merchant, 2, SixDigits(AddNumText(c.Field(c.record, 11), "1")));
        c.result = "~~~";
        return;
    }
    c.result = "~";
}

void NoReplyBranch(HCall& c) {
    HState& st = State();
    const Text type = RightText(c.Field(c.record, 0), 4);
    if (st.reversalPending != 0 && LeftText(type, 3) == "040") {
        // A kept copy's reversal unanswered (or refused, or answered for
        // another message) is repeated once as 0401; after that it stands,
        // to be repeated before the next request, and nothing follows it
        // now (operation 9 puts back the request that waited behind it).
        if (type == "0400") c.result = "040100";
        return;
    }
    if (type == "0200") {
        c.result = gh::kReversalBody;
        st.reversalInProgress = 1;
    } else if (type == "0400") {
        if (st.reversalInProgress == 0 && c.code == "C3") {
            c.result = gh::kReversalBody;
            st.reversalInProgress = 1;
        } else if (st.reversalInProgress != 0) {
            c.result = "040100";
            st.repeatAllowed = 1;
        }
    } else if (type == "0401") {
        if (st.repeatAllowed == 1) {
            c.result = "040100";
            st.repeatAllowed = 0;
        } else {
            st.reversalInProgress = 0;
        }
    }
}

}  // namespace nvx::hv
