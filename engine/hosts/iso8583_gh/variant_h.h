// Variant H: the state the module keeps between calls, the values each call
// reads, and the operations that live in their own files.
#pragma once
#include <cstdint>

#include "core/text_services.h"

namespace nvx::hv {

// Kept for the life of the engine.
struct HState {
    int32_t offlineFile = 0;  // non-zero while stored offline transactions are sent
    int32_t offlineCount = 0;
    int32_t offlineSendCount = 0;
    int32_t offlineResume = 0;
    int32_t remainingCount = 0;
    int32_t reversalPending = 0;
    int32_t reversalCode = 0;
    int32_t reversalInProgress = 0;
    int32_t repeatAllowed = 0;
    int32_t notSent = 0;
    int32_t settlementRun = 0;
    int32_t networkRequested = 0;
    int32_t resumeAfterNetwork = 0;
    int32_t scheduleMark = 0;
    int32_t sequenceAdvancePending = 0;
    int32_t cardRecognition = 0;
    int32_t countLimit = 0;
    Text savedReply;
    Text lastAnswerText;
    Text traceLow;
    Text traceHigh;
    Text replyCodeTexts;
    Text storedReversal;  // the message of a kept reversal being sent
    Text offlineMessage;  // the message of the offline record being sent
    int32_t footerState = 0;
    // The text of a partial approval refused and reversed: the clerk's
    // answer until the next request.
    Text refusedPartial;
    void reset() { *this = HState{}; }
};

HState& State();

// The values of one call.
struct HCall {
    int32_t op = 0;
    Text result;
    Text binRecord;
    int32_t merchant = 0;
    bool network = false;
    int32_t reverseMarker = 0;
    int32_t txnType = 0;
    Text offlineName;
    int32_t settleFlag = 0;
    Text body;
    Text code;
    Text approval;
    bool codeCt = false;
    bool codeCT = false;
    Text setup2;
    Text setup4;
    int32_t cardParse = 0;
    Text sequence;
    Text record;
    Text reply;
    Text track2;
    Text track3;
    int32_t secondEq = 0;  // position of the second "=" of track 3, 0 when none
    Text extendedAccount;
    int32_t accountClass = -1;
    Text country;
    Text char22;
    Text char40;
    int32_t authOK = 0;
    int32_t industry = 0;
    Text settleStep;
    Text captureDate;
    int32_t incremental = 0;

    Text Field(const Text& message, int32_t n) const;
    bool OfflineOpen() const { return State().offlineFile != 0; }
};

void LoadValues(HCall& c);

// Approval codes of the host's replies.
bool IsApproval(const Text& code);
// The merchant's batch-file letter.
Text Letter(const HCall& c);
// Whether a reply carries the trace number of the transaction message it
// answers (one that is no transaction message is not held to it).
bool AnswersTrace(const HCall& c, const Text& reply);
// Reversal store calls.
void DiscardReversal();

void BuildRequest(HCall& c);      // 1
void ApprovalCheck(HCall& c);     // 2
void AnswerText(HCall& c);        // 3
void SimulatedReply(HCall& c);    // 4
void SettlementStart(HCall& c);   // 5
void AnalyseReply(HCall& c);      // 9
void SettlementStatus(HCall& c);  // 14
void SettlementStep(HCall& c);    // 19
void ReversalDecision(HCall& c);  // 20
void TotalsText(HCall& c);        // 38
void BeforeSending(HCall& c);     // 43
void FloorLimitUpdate(HCall& c);  // 44
// The branch of `NextMessageBody` for a missing or unusable reply.
void NoReplyBranch(HCall& c);
// Closes an offline run early and discards the reversal copy.
void OfflineEnd(HCall& c);
// The offline file's cursor: opens (file 0), fetches the next record, or
// closes (mode -1).
void OfflineStore(const Text& name, int32_t& file, int32_t& countOrMode, Text& result, Text& reply);

}  // namespace nvx::hv
