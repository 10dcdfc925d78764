// Variant G/Z: one host exchange beyond its first request. Each reply is
// checked against its request and analysed; the module answers the host
// exchange with the next message to send: a repeat of an unanswered
// request, a reversal, a network-management message, or the transaction
// that a kept reversal or a network-management exchange interrupted.
#include <cstdlib>

#include "core/amounts.h"
#include "core/companion_files.h"
#include "core/engine_log.h"
#include "core/hex_check.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/iso8583/reply_rules.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts/iso8583_gh/variant_g.h"
#include "setup/setup.h"

namespace nvx::gz {

namespace {

inline constexpr const char* kGiveUpCodes = "06 81 96 97 98 99";
constexpr int32_t kReversalClass = 4;
constexpr int32_t kFinish = 1;
constexpr int32_t kLostReplySwitch = 13;
constexpr int32_t kMsgNoAnswer = 104;
constexpr int32_t kMsgCancelled = 106;

bool GiveUpCode(const Text& code) {
    return TextLength(code) == 2 && FindText(kGiveUpCodes, code) > 0;
}

// The exchange ends. A kept copy whose reversal was not taken back (given
// up unanswered, refused, or answered for another message) stays to be
// reversed before the next request, and the request that waited behind it
// is answered as not sent: nothing of the copy's sale is its answer or goes
// into the batch in its place.
void Reset() {
    GState& st = State();
    if (st.reversalPending != 0) PutBackRequestBehindStandingReversal();
    ProcStoreNum(0, ReverseStore);
    st.reversalPending = 0;
    st.repeatClass = 0;
    st.repeatUsed = 0;
    st.networkState = 0;
    st.closeState = 0;
    st.mismatch = 0;
    st.secondGiveUp = 0;
    st.answeredRequest.clear();
    st.reversingAnswer = false;
}

void Discard(int32_t mode, int32_t networkFlag) {
    int32_t m = mode;
    int32_t code = 0;
    int32_t entry = ProcFetchNum(MerchantIndex);
    ReversalCopyStore(m, code, entry, networkFlag);
}

Text InterruptedTransaction(const GCall& c) { return TxCodeMapping(c.merchant, 0); }

// Whether a reply to a reversal (the kept copy's or the module's own) leaves
// it standing: only a reply that takes it back or names the original unknown
// to the host ends it; a refusal goes the way of no answer, repeated with
// the copy kept. A give-up code keeps its own path through network
// management, which repeats the reversal after it.
bool ReversalStands(const GCall& c, int32_t requestClass) {
    const GState& st = State();
    if (c.network || (st.reversalPending == 0 && requestClass != kReversalClass)) return false;
    const Text code = c.Field(c.reply, 39);
    return !GiveUpCode(code) && iso::ReversalVerdictOfCode(code) == iso::ReversalVerdict::Standing;
}

// A reply to the request: a final answer, a give-up, or the end of a
// network-management exchange. Returns false when the exchange was reset.
bool ReplyReceived(GCall& c, int32_t requestClass) {
    GState& st = State();
    if (!c.network || (c.code == "Ce" && st.closeState == 0)) {
        const Text code = c.Field(c.reply, 39);
        if (GiveUpCode(code)) {
            c.result = gh::kNetworkBody;
            st.savedRequest = c.record;
            if (c.code == "Ce") st.closeState = 1;
            Text number;
            NextSequenceNumber(-1, number);
            if (st.networkState == 0) {
                st.networkState = -1;
            } else {
                st.secondGiveUp = -1;
                st.savedReply = c.reply;
            }
        } else {
            const int32_t pending = st.reversalPending;
            if (pending != 0) {
                // The host took back (or knows nothing of) the reversal of a
                // copy handed to the module: the copy goes, the request
                // behind it comes back.
                Discard(pending, st.networkRequest);
            } else if (requestClass == kReversalClass) {
                // The host took back the module's own reversal of the
                // request (or knows nothing of the request).
                DropReversalCopyOfRequest();
            }
            // A reply to the request itself leaves its copy standing until
            // the journal holds the message no more: a result that is never
            // stored is reversed from it.
            st.reversalPending = 0;
            // The transaction that waited behind the kept reversal goes now.
            if (pending != 0) c.result = InterruptedTransaction(c);
            st.repeatClass = 0;
            st.repeatUsed = 0;
            if (c.result.empty()) {
                // The final reply: the exchange is over and the module idle
                // again, so the next request is once more guarded by a copy.
                st.networkState = 0;
                st.secondGiveUp = 0;
                st.mismatch = 0;
                st.reversingAnswer = false;
                st.answeredRequest.clear();
                if (requestClass == 1 || requestClass == 2) st.answeredRequest = c.record;
            }
        }
        return true;
    }
    st.networkState = std::abs(st.networkState) == 1 ? 2 : 0;
    const Text sequence = c.Field(c.reply, 57);
    if (TextLength(sequence) == 18) {
        const Text own = TranslateCharset(HexToText(LeftText(sequence, 16), 16), 0);
        Text number = MidText(own, 3, 6);
        NextSequenceNumber(2, number);
    }
    if (st.mismatch == -1 || st.secondGiveUp != 0) {
        c.reply = st.savedReply.empty() ? MessageText(kMsgNoAnswer) : st.savedReply;
        ProcStore(c.reply, ResponseText);
        ProcStoreNum(0, AuthorizeOKStore);
        ProcStoreNum(0, AuthOK);
        // The request drew no answer of its own: its copy stays, to be
        // reversed once its exchange ends.
        Reset();
        c.result.clear();
        return false;
    }
    if (c.code != "Ce" || st.closeState != 0) {
        if (st.networkRequest == 0 && st.reversalPending == 0 && st.reversingAnswer) {
            // The reversal of an answer the host holds goes again as its
            // repeat, under the request's trace number. Once more unanswered,
            // the network check that follows ends the exchange and the copy
            // stands for the next request to reverse.
            c.result =
                "04" + MidText(c.Field(st.savedRequest, 0), 3, 1) + "1" + RightText(c.body, 2);
            st.repeatUsed = 1;
        } else if (st.networkRequest == 0) {
            c.result = st.reversalPending == 0 ? InterruptedTransaction(c) : gh::kReversalBody;
        } else {
            Discard(kFinish, st.networkRequest);
            st.networkRequest = 0;
            st.givenUpRequest.clear();
            c.result = InterruptedTransaction(c);
        }
        Text number;
        NextSequenceNumber(0, number);
        st.repeatClass = -st.repeatClass;
        if (st.closeState != 1) st.closeState = 0;
    }
    return true;
}

// No reply, an error text, or a reverse marker. Returns false when the
// exchange was given up and reset.
bool NoValidReply(GCall& c, const Text& requestType, int32_t requestClass) {
    GState& st = State();
    if (RightText(requestType, 1) != "1") {
        const bool manyReversals = !c.network && st.reversalPending > 1;
        if (requestClass == std::abs(st.repeatClass) || manyReversals) {
            if (st.repeatUsed != 0 || manyReversals) {
                // Given up. The trace file keeps the number the request
                // used, so no later request can take it again.
                if (requestClass != 4) {
                    Text number;
                    NextSequenceNumber(-1, number);
                }
                Reset();
                c.result.clear();
                return false;
            }
            st.repeatClass = 0;
            st.repeatUsed = 1;
        }
        c.result = LeftText(requestType, 3) + "1" + RightText(c.body, 2);
        if (st.repeatClass == 0) {
            st.repeatClass = requestClass;
            st.savedRequest = c.record;
        }
        if (st.reversalPending != 0 && !c.network) ++st.reversalPending;
        return true;
    }
    if (requestClass == 1 || requestClass == 2) {
        c.result = "04" + MidText(requestType, 3, 1) + "000";
    } else if (c.network) {
        WriteLog("Giveup");
        // The request given up keeps its copy, to be reversed.
        st.networkRequest = -1;
        st.givenUpRequest = c.record;
        Reset();
        c.result.clear();
        return false;
    } else if (st.repeatClass != 0 || c.reverseMarker != 0) {
        c.result = gh::kNetworkBody;
        st.networkState = 1;
        if (st.repeatUsed != 0) st.secondGiveUp = 1;
    }
    return true;
}

// An answer the host holds that must not stand (a partial approval refused,
// an approval the batch could not take): the request is reversed at once,
// as after an unanswered repeat, with no repeat of its own (a repeat would
// only draw the same answer again). The reversal carries the request's
// trace number; the kept copy goes with its reply.
bool ReverseAnswer(GCall& c, const Text& requestType, int32_t requestClass) {
    GState& st = State();
    st.reversePartial = false;
    st.answeredRequest.clear();
    st.reversingAnswer = true;
    c.result = "04" + MidText(requestType, 3, 1) + "000";
    st.repeatClass = requestClass;
    st.savedRequest = c.record;
    return true;
}

}  // namespace

void StartOfRequest(GCall& c) {
    GState& st = State();
    const bool network = LeftText(ProcFetch(MessageBody), 3) == "080";
    if (network || st.reversalPending != 0 || st.repeatClass != 0 || st.networkState != 0 ||
        ProcFetchNum(ReverseStore) != 0)
        return;
    int32_t entry = ProcFetchNum(MerchantIndex);
    ReversalCopyStore(st.reversalPending, st.repeatClass, entry, st.networkRequest);
    if (st.reversalPending != 0) st.savedRequest = ProcFetch(HostRecord);
    (void)c;
}

bool KeepPendingReversal(GCall& c) {
    const GState& st = State();
    if (st.reversalPending != 0 || st.repeatClass != 0 || st.networkState != 0) return true;
    if (c.txnType != TxnKind::Sale && c.txnType != TxnKind::C7Group) return true;
    std::string why;
    if (KeepReversalCopy(why)) return true;
    // No request leaves that its copy cannot undo: the answer names the
    // file and why.
    ProcStore(why, FileErrorText);
    c.result = "0" + why;
    return false;
}

void CheckReply(GCall& c) {
    GState& st = State();
    st.reversePartial = false;
    int32_t replyClass = 0;
    ClassifyEscTimeout(replyClass);
    if (replyClass != 0 || TextLength(c.reply) <= 32) return;
    bool answers = true;
    for (int32_t f : {11, 41, 42}) {
        const Text mine = c.Field(c.record, f);
        if (!mine.empty() && c.Field(c.reply, f) != mine) {
            st.mismatch = f == 11 ? -1 : 1;
            answers = false;
            ProcStore(MessageText(kMsgNoAnswer), ResponseText);
        }
    }
    const Text requestType = RightText(c.Field(c.record, 0), 4);
    if (!answers || !gh::TransactionMessage(requestType)) return;
    const Text asked = c.Field(c.record, 4);
    const Text answered = c.Field(c.reply, 4);
    const bool typeAnswers = iso::TypeAnswersType(requestType, RightText(c.Field(c.reply, 0), 4));
    if (typeAnswers && iso::ApprovesPartOfAmount(requestType, c.txnType == TxnKind::VoidOrForce,
                                                 c.Field(c.reply, 39), asked, answered)) {
        // Booking the smaller amount would leave every caller to learn that
        // the sale stands for less than it asked; the clerk asks the
        // customer instead, and the host holds nothing meanwhile.
        st.reversePartial = true;
        st.refusedPartial = iso::PartialRefusalText(answered);
        WriteLog("ISO8583G trace " + c.Field(c.record, 11) + ": partial approval of " + answered +
                 " for " + asked + " refused and reversed");
        ProcStore(MessageText(kMsgNoAnswer), ResponseText);
        return;
    }
    // A reply under a type that does not answer the request's, or for
    // another amount, answered another message: it goes the way of a reply
    // to another trace.
    if (!typeAnswers || !iso::AmountAnswersAmount(asked, answered)) {
        st.mismatch = -1;
        ProcStore(MessageText(kMsgNoAnswer), ResponseText);
    }
}

void AnalyseReply(GCall& c) {
    GState& st = State();
    if (st.refusedUnsent) {
        // Nothing went: no repeat, reversal or network check follows it,
        // and the exchange is idle again.
        st.refusedUnsent = false;
        Reset();
        c.result.clear();
        return;
    }
    if (TextLength(c.reply) > 32 && !c.record.empty()) {
        for (int32_t f : {22, 25, 37}) {
            const Text mine = c.Field(c.record, f);
            if (c.Field(c.reply, f).empty() && !mine.empty()) gh::Put(c.merchant, c.reply, f, mine);
        }
    }
    ProcStore(c.reply, ResponseText);
    const Text requestType = RightText(c.Field(c.record, 0), 4);
    const int32_t requestClass = TextToNum(LeftText(requestType, 2));
    if (LeftText(requestType, 4) == "0200" && ProcFetchNum(DebugMode) == kLostReplySwitch) {
        // The switch that makes every financial request go unanswered.
        ProcStore(MessageText(kMsgNoAnswer), ResponseText);
        ProcStoreNum(0, AuthOK);
        ProcStoreNum(0, AuthorizeOKStore);
        Text number;
        NextSequenceNumber(-1, number);
        Reset();
        c.result.clear();
        return;
    }
    int32_t replyClass = ProcFetchNum(EscTimeoutClass);
    if (replyClass == 0) {
        Text capture = c.Field(c.reply, 17);
        if (CompareAmounts(capture, c.captureDate) != 0 && TextToNum(capture) != 0) {
            ProcStore(capture, SettleBatchRef);
            int32_t merchant = c.merchant;
            RunMerchantOp(capture, merchant, 3);
        }
        if (!c.network) replyClass = c.reverseMarker;
    }
    if (replyClass == -1) {
        const bool goOn = ProcFetchNum(DebugMode) != kLostReplySwitch &&
                          FindText(c.reply, MessageText(kMsgCancelled)) == 0 &&
                          (!c.network || RightText(requestType, 1) != "1");
        if (!goOn) {
            Reset();
            c.result.clear();
            return;
        }
    }
    if (!st.reversePartial && replyClass == 0 && ReversalStands(c, requestClass)) {
        // The refusal is no answer of the request waiting behind the
        // reversal, whatever its code would say of one.
        WriteLog("ISO8583G trace " + c.Field(c.record, 11) + ": reversal refused (" +
                 c.Field(c.reply, 39) + "), kept to be repeated");
        ProcStore(MessageText(kMsgNoAnswer), ResponseText);
        ProcStoreNum(0, AuthorizeOKStore);
        ProcStoreNum(0, AuthOK);
        replyClass = 1;
    }
    // The exchange undoes the answer just read (its approval could not be
    // stored): the marker is no lost reply of the request.
    const bool answerUndone = c.reverseMarker != 0 && !c.network && st.reversalPending == 0 &&
                              !st.answeredRequest.empty() && c.record == st.answeredRequest;
    const bool kept = st.reversePartial || answerUndone
                          ? ReverseAnswer(c, requestType, requestClass)
                      : replyClass == 0 ? ReplyReceived(c, requestClass)
                                        : NoValidReply(c, requestType, requestClass);
    if (!kept) return;
    if (st.closeState == 1) st.closeState = -1;
    if (c.code == "CX") st.savedCxReply = c.reply;
}

void ReversalStep(GCall& c) {
    const GState& st = State();
    if (st.reversalPending == 0 &&
        ((c.txnType != TxnKind::VoidOrForce && c.body == gh::kReversalBody) ||
         c.reverseMarker != 0))
        c.result = "~";
}

}  // namespace nvx::gz
