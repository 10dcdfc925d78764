// Variant G/Z: the state the module keeps between calls, the values each
// call reads, and the operations that live in their own files.
#pragma once
#include <cstdint>

#include "core/text_services.h"

namespace nvx::gz {

// Kept for the life of the engine.
struct GState {
    int32_t reversalPending = 0;  // attempts at a kept reversal, 0 when none
    int32_t repeatClass = 0;      // class of an unanswered request being repeated
    int32_t networkRequest = 0;   // -1: the next request starts with network management
    int32_t networkState = 0;
    int32_t closeState = 0;
    int32_t secondGiveUp = 0;
    int32_t repeatUsed = 0;
    int32_t mismatch = 0;
    Text savedRequest;
    Text givenUpRequest;
    Text previousMessage;
    Text savedReply;
    Text savedCxReply;
    Text lastAnswerText;
    Text replyCodeTexts;
    Text totalsList;
    int32_t trailerStatus = 0;  // the receipt's trailer file: -1 once it failed to open
    // A partial approval that operation 29 found, which operation 9 reverses
    // at once; its text is the clerk's answer until the next request.
    bool reversePartial = false;
    Text refusedPartial;
    // The request whose final reply the module read last. A reverse marker
    // for it undoes an answer the host holds (an approval the batch could
    // not take): it is reversed at once, under its own trace number.
    Text answeredRequest;
    // The reversal under way undoes an answer the host holds (that
    // approval, or a partial approval refused): after a network check its
    // repeat goes again, never the request, which the host would answer
    // with one more approval under a trace number of its own.
    bool reversingAnswer = false;
    // The request's last message was refused before it went (a file gave
    // it no number): nothing follows it.
    bool refusedUnsent = false;
    void reset() { *this = GState{}; }
};

GState& State();

// The values of one call.
struct GCall {
    int32_t op = 0;
    Text result;
    int32_t settleStep = 0;
    Text record;
    int32_t merchant = 0;
    bool network = false;
    int32_t reverseMarker = 0;
    Text code;
    bool ctCr = false;
    bool ct = false;
    Text body;
    Text setup2;
    bool online = false;
    int32_t cardState = 0;
    Text sequence;
    Text reply;
    Text approval;
    Text track2;
    Text track3;
    Text extendedAccount;
    int32_t accountClass = -1;
    int32_t approvalFlag = 0;
    int32_t settleState = 0;
    int32_t txnType = 0;
    Text captureDate;
    bool convert = true;

    Text Field(const Text& message, int32_t n) const;
};

// Loads the values of the table of every call.
void LoadValues(GCall& c);

// The build of the request message (`BuildHostMessage`).
void BuildRequest(GCall& c);
// Reply analysis and follow-ups.
void StartOfRequest(GCall& c);
// 43: false when the request must not go (its copy could not be kept).
bool KeepPendingReversal(GCall& c);
void CheckReply(GCall& c);    // 29
void AnalyseReply(GCall& c);  // 9
void ReversalStep(GCall& c);  // 20

}  // namespace nvx::gz
