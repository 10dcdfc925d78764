// Variant H after a reply: which reply codes approve, which start a
// network-management exchange, what the host's 0810 carries (its trace
// number, its clock, the card-range limits), when the reversal copy goes,
// when stored offline transactions start to be sent, and the answer texts.
#include "core/amounts.h"
#include "core/card_range_table.h"
#include "core/clock_services.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/hex_check.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/iso8583/reply_rules.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts/iso8583_gh/neighbour_services.h"
#include "hosts/iso8583_gh/variant_h.h"
#include "setup/setup.h"
#include "txn/saved_requests.h"

namespace nvx::hv {

namespace {

constexpr int32_t kMsgCancelled = 106;
constexpr int32_t kMsgReversalDone = 860;
constexpr int32_t kMsgNetwork = 861;
constexpr int32_t kMsgResult = 862;
constexpr int32_t kMsgTime = 11;
constexpr int32_t kMsgSettled = 863;
constexpr int32_t kMsgPartial = 864;
constexpr int32_t kParkRequest = 200;
constexpr int32_t kTakeBack = 201;
constexpr int32_t kScheduleToday = 6;
inline constexpr const char* kAbortTag = "OFFLINEABORT";

// A limit byte of the host as an amount in whole currency units.
int32_t ScaledLimit(int32_t v) {
    if (v <= 0) return 0;
    if (v <= 49) return v * 10;
    if (v <= 94) return (v - 45) * 100;
    if (v <= 99) return (v - 90) * 1000;
    return 9999;
}

// The card-range limits of an 0810's field 60: a count byte, then after the
// marker "8000" entries of eight hexadecimal digits.
void TakeRangeLimits(const Text& field60) {
    HState& st = State();
    if (field60.empty()) return;
    st.countLimit = HexToNum(LeftText(field60, 2));
    const int32_t marker = FindText(field60, "8000");
    if (marker == 0) return;
    const Text entries = MidTextFrom(field60, marker + 2);
    if (TextLength(entries) % 8 != 0) return;
    for (int32_t at = 1; at <= TextLength(entries); at += 8) {
        const Text entry = MidText(entries, at, 8);
        if (LeftText(entry, 2) != "00") continue;
        const int32_t a = ScaledLimit(HexToNum(MidText(entry, 3, 2)));
        const int32_t b = ScaledLimit(HexToNum(MidText(entry, 7, 2)));
        Text values = "~" + NumToText(b) + "|" + NumToText(st.countLimit);
        int32_t kind = HexToNum(LeftText(entry, 2));
        int32_t limitA = a;
        BinTableLookup(values, kind, limitA);
    }
}

// The host's clock is not the terminal's to set: it is only written to the
// log, where a difference can be seen.
void LogHostClock(const HCall& c, const Text& reply) {
    const Text date = c.Field(reply, 13);
    const Text time = c.Field(reply, 12);
    const Text hostDate =
        LeftText(date, 2) + "/" + MidText(date, 3, 2) + "/" + RightText(DateText(), 4);
    const Text hostTime = LeftText(time, 2) + ":" + MidText(time, 3, 2) + ":" + MidText(time, 5, 2);
    WriteLog("Host date and time: " + hostDate + " " + hostTime + " (terminal " + DateText() + " " +
             TimeText() + ")");
}

void NetworkReply(HCall& c, const Text& reply) {
    const Text processing = LeftText(c.Field(reply, 3), 2);
    if (LeftText(reply, 4) != "0810" || (processing != "90" && processing != "91")) return;
    const Text trace = c.Field(reply, 11);
    if (TextLength(trace) == 6) {
        ProcStore("S" + Letter(c), SeqFileName);
        Text number = trace;
        Text second = reply;
        // A trace file that cannot keep the host's number would send the
        // request that waited under the numbering the host just replaced:
        // it is refused before it goes.
        if (!SeqNumberFile(number, second, 2)) gh::NoteUntakenNumber();
    }
    LogHostClock(c, reply);
    ProcStore(TodayDate(), CurrentDate);
    TakeRangeLimits(c.Field(reply, 60));
}

void StartOfflineSending(HCall& c) {
    HState& st = State();
    st.remainingCount = st.offlineCount;
    Text tag = kAbortTag;
    int32_t park = kParkRequest;
    SaveRequestContext(tag, park);
    Text result, reply;
    OfflineStore(c.offlineName, st.offlineFile, st.offlineCount, result, reply);
    st.offlineSendCount = 0;
    if (!c.OfflineOpen()) {
        // Another program sends the file now: the request goes on as if
        // none were due.
        Text back = kAbortTag;
        int32_t takeBack = kTakeBack;
        SaveRequestContext(back, takeBack);
    }
}

// Whether the reply answers the transaction message sent by its type and
// amount. A partial approval is refused: the clerk reads what was approved
// once the request is reversed.
bool AnswersTypeAndAmount(HCall& c, const Text& reply) {
    const Text requestType = RightText(c.Field(c.record, 0), 4);
    if (!gh::TransactionMessage(requestType)) return true;
    const Text asked = c.Field(c.record, 4);
    const Text answered = c.Field(reply, 4);
    const bool typeAnswers = iso::TypeAnswersType(requestType, RightText(c.Field(reply, 0), 4));
    if (typeAnswers && !c.OfflineOpen() &&
        iso::ApprovesPartOfAmount(requestType, c.txnType == TxnKind::VoidOrForce,
                                  c.Field(reply, 39), asked, answered)) {
        State().refusedPartial = iso::PartialRefusalText(answered);
        WriteLog("ISO8583H trace " + c.Field(c.record, 11) + ": partial approval of " + answered +
                 " for " + asked + " refused and reversed");
        // One that names no amount would pass the amount's test below.
        return false;
    }
    return typeAnswers && iso::AmountAnswersAmount(asked, answered);
}

}  // namespace

bool AnswersTrace(const HCall& c, const Text& reply) {
    if (c.network || !gh::TransactionMessage(RightText(c.Field(c.record, 0), 4))) return true;
    const Text mine = c.Field(c.record, 11);
    return mine.empty() || c.Field(reply, 11) == mine;
}

void AnalyseReply(HCall& c) {
    HState& st = State();
    Text reply = c.reply;
    Text code;
    bool offlineEnd = false;
    bool startOffline = false;
    const Text requestType = RightText(c.Field(c.record, 0), 4);
    do {
        if (ProcFetchNum(AuthorizeOKStore) == 0 && c.OfflineOpen() && st.offlineResume != 2) {
            offlineEnd = true;
            break;
        }
        int32_t v = ProcFetchNum(EscTimeoutClass);
        if (st.offlineResume == 2) {
            v = 0;
            st.offlineResume = 0;
        }
        bool foreign = false;
        if (v == 0 && st.notSent == 0) {
            for (int32_t f : {41, 42}) {
                const Text mine = c.Field(c.record, f);
                if (!mine.empty() && c.Field(reply, f) != mine) foreign = true;
            }
            // A reply under another trace number, another type or for
            // another amount answered another message, as one for another
            // terminal does.
            if (!foreign && !AnswersTrace(c, reply)) foreign = true;
            if (!foreign && !AnswersTypeAndAmount(c, reply)) foreign = true;
            if (foreign) v = 1;
        }
        if (v != 0 && !foreign) {
            if (FindText(reply, MessageText(kMsgCancelled)) > 0 ||
                (c.network && RightText(requestType, 1) == "1")) {
                st.reversalInProgress = 0;
                offlineEnd = true;
                break;
            }
        } else if (foreign) {
            // A reply for another terminal or another message is no reply.
            reply.clear();
            ProcStore(reply, ResponseText);
            if (c.OfflineOpen()) {
                offlineEnd = true;
                break;
            }
        }
        if (v == 0 && !c.network) v = c.reverseMarker;
        if (v != 0) {
            NoReplyBranch(c);
            break;
        }
        if (c.network) {
            NetworkReply(c, reply);
            if (c.code != "Ce" && st.resumeAfterNetwork == 0) {
                c.result = TxCodeMapping(c.merchant, 0);
                if (!st.savedReply.empty()) {
                    ProcStore(st.savedReply, ResponseText);
                    st.savedReply.clear();
                }
            }
            if (st.resumeAfterNetwork != 0) {
                st.resumeAfterNetwork = 0;
                if (!st.savedReply.empty()) {
                    ProcStore(st.savedReply, ResponseText);
                    st.savedReply.clear();
                    ProcStore(TxCodeMapping(c.merchant, 0), MessageBody);
                }
                if (st.reversalPending == 0 && !c.OfflineOpen() && st.offlineCount > 0) {
                    st.offlineResume = 0;
                    if (st.reversalInProgress != 0) {
                        ProcStore(MessageText(kMsgReversalDone), ResponseText);
                        st.reversalInProgress = 0;
                        st.offlineResume = 1;
                    }
                    startOffline = true;
                }
            }
            break;
        }
        code = c.Field(reply, 39);
        if (code == "98" || code == "A0") {
            if (st.networkRequested != 0) {
                st.networkRequested = 0;
                offlineEnd = true;
                break;
            }
            c.result = gh::kNetworkBody;
            st.networkRequested = 1;
            if (code == "A0") {
                st.networkRequested = 0;
                st.resumeAfterNetwork = -1;
                if (st.savedReply.empty()) st.savedReply = reply;
            }
            break;
        }
        if (code == "A2") {
            st.scheduleMark = -1;
            int32_t mode = kScheduleToday;
            Text section = ProcFetch(CurrentSetFile);
            int32_t a = 0, b = 0, d = 0;
            ScheduleFile(mode, section, a, b, d);
        }
        st.networkRequested = 0;
        if (!c.network && !c.OfflineOpen() && LeftText(requestType, 3) == "040" &&
            (st.reversalPending != 0 || st.reversalInProgress != 0) &&
            iso::ReversalVerdictOfCode(code) == iso::ReversalVerdict::Standing) {
            // A reversal (the kept copy's or the module's own) is ended only
            // by a reply that takes it back or names the original unknown
            // to the host. A refusal goes the way of no answer: the copy
            // stays and the reversal is repeated, and the reply is no
            // answer of the request waiting behind it.
            WriteLog("ISO8583H trace " + c.Field(c.record, 11) + ": reversal refused (" + code +
                     "), kept to be repeated");
            ProcStore(Text(), ResponseText);
            NoReplyBranch(c);
            break;
        }
        const Text processing = LeftText(c.Field(reply, 3), 2);
        const bool countReached = st.countLimit != 0 && st.offlineCount >= st.countLimit;
        const bool offlineDue =
            st.reversalPending == 0 && !c.OfflineOpen() &&
            ((processing == "88" && countReached) ||
             ((processing == "00" || processing == "01") && st.offlineCount > 0));
        if (!offlineDue) {
            if (!c.OfflineOpen()) {
                if (st.reversalPending == 0) {
                    // The host answered the module's own reversal of the
                    // request: its copy goes. A reply to the request itself
                    // leaves the copy standing until the journal holds the
                    // message no more.
                    if (st.reversalInProgress != 0) DropReversalCopyOfRequest();
                } else {
                    // The kept reversal is answered: the request that waited
                    // behind it goes now.
                    int32_t entry = c.merchant;
                    ReversalCopyStore(st.reversalPending, st.reversalCode, entry, 0);
                    st.reversalPending = 0;
                    c.result = TxCodeMapping(c.merchant, 0);
                }
            }
            if (st.reversalInProgress != 0) {
                ProcStore(MessageText(kMsgReversalDone), ResponseText);
                st.reversalInProgress = 0;
            }
            break;
        }
        st.offlineResume = 0;
        if (st.reversalInProgress != 0 || !IsApproval(code)) {
            if (st.reversalInProgress != 0) {
                DropReversalCopyOfRequest();
                ProcStore(MessageText(kMsgReversalDone), ResponseText);
                st.reversalInProgress = 0;
            }
            st.offlineResume = 1;
        }
        startOffline = true;
    } while (false);

    if (offlineEnd) {
        OfflineEnd(c);
    } else if (startOffline) {
        StartOfflineSending(c);
    }
    // A kept copy is reversed until the host takes the reversal back. What
    // follows it now is its repeat or network management, or nothing: the
    // exchange ends with the reversal standing, and the request behind it
    // is answered as not sent. Built while the copy is in hand, the request
    // would go with the copy's values, the copy's sale sent a second time.
    if (st.reversalPending != 0 && !c.OfflineOpen() && LeftText(c.result, 2) != "04" &&
        LeftText(c.result, 2) != "08") {
        PutBackRequestBehindStandingReversal();
        st.reversalPending = 0;
        st.storedReversal.clear();
        c.result.clear();
    }
    // Common end: the next stored offline transaction, if any, goes next.
    const bool runWasOpen = c.OfflineOpen();
    if (c.result.empty() && c.OfflineOpen()) {
        Text replyText;
        OfflineStore(c.offlineName, st.offlineFile, st.offlineCount, c.result, replyText);
        if (c.OfflineOpen())
            ++st.offlineSendCount;
        else
            st.offlineResume = 0;
    }
    // The run the request's answer started is over: the request was
    // answered before it began.
    if (runWasOpen && !c.OfflineOpen()) DropReversalCopyOfRequest();
}

void ApprovalCheck(HCall& c) {
    HState& st = State();
    int32_t answer = c.authOK;
    gh::TellJournalOfReversalAnswer(c.merchant, c.record, c.reply, c.txnType);
    if (TextLength(c.reply) >= 30) {
        const Text code = c.Field(c.reply, 39);
        // A reply under another trace number answered another message: it
        // approves nothing here (operation 9 takes it as no reply).
        if (IsApproval(code) && st.reversalInProgress == 0 && AnswersTrace(c, c.reply)) {
            answer = -1;
            if (c.OfflineOpen() && st.offlineResume == 1) {
                answer = 0;
                if (st.remainingCount <= 1) st.offlineResume = 2;
            }
            --st.remainingCount;
        } else {
            answer = 0;
            if (st.reversalInProgress == 0) st.remainingCount = 0;
        }
    }
    c.result = NumToText(answer);
}

void AnswerText(HCall& c) {
    HState& st = State();
    st.notSent = 0;
    // A partial approval refused: what its reversal drew is not the
    // request's answer.
    if (!st.refusedPartial.empty() && c.authOK == 0) {
        c.result = st.refusedPartial;
        st.lastAnswerText = c.result;
        return;
    }
    const Text& reply = c.reply;
    if (TextLength(reply) < 30) {
        c.result = reply;
        st.lastAnswerText = c.result;
        return;
    }
    const Text code = c.Field(reply, 39);
    if (c.authOK == 0) {
        c.result = gh::ReplyCodeText(st.replyCodeTexts, code);
    } else if (c.network) {
        c.result = MessageText(kMsgNetwork) + " - " + MessageText(kMsgResult) + ": " +
                   c.Field(reply, 13) + ", " + MessageText(kMsgTime) + ": " + c.Field(reply, 12);
    } else {
        Text extra = c.Field(reply, 59);
        if (TextLength(extra) > 8) extra = HexToText(extra, TextLength(extra));
        extra = LeftText(extra + SpaceText(8), 8);
        Text prefix, suffix;
        if (c.code == "ST") {
            if (c.Field(reply, 25) == "99") prefix = MessageText(kMsgSettled) + " ";
        } else if (code == "A2" && c.settleFlag == 0) {
            suffix = "| " + MessageText(kMsgPartial);
        }
        c.result = prefix + c.Field(reply, 11) + extra + suffix;
        if (c.result.empty()) c.result = SpaceText(6);
        if (c.code == "Ct") {
            Text totals;
            for (int32_t i = 0; i < 4; ++i)
                totals += NumToText(TextToNum(c.Field(reply, 74 + i))) + "|" +
                          FormatAmountText2(c.Field(reply, 86 + i)) + "|";
            c.result = totals + FormatAmountText2(c.Field(reply, 97));
        }
    }
    st.lastAnswerText = c.result;
}

}  // namespace nvx::hv
