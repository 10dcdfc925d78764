// Processor "r": a field-separated host whose messages are one line of
// FS-separated fields (some split by US), headed "*1" for an authorization
// and "*3" for a settlement. The module builds and reads those lines; the
// host exchange, the send program and the settlement driver move them.
#pragma once
#include <cstdint>
#include <string>

#include "core/control_chars.h"

namespace nvx {

// The module entry of processor code "r".
void Proc72();

namespace host_r {

using ascii::kFs, ascii::kUs;

// What one call of the module reads afresh and leaves behind: the result
// text and the module's copy of the host record, stored back at the end.
struct RCall {
    int32_t op = 0;
    std::string result;
    std::string hostRecord;
};

// What the module keeps between the calls of a settlement, for the life of
// the library.
struct RState {
    int32_t closeSequence = 0;  // record number the host asked for again
    std::string closeState;     // record kind of the resend, or the resend mark
    std::string savedRecordNo;  // record number when the settlement began
    int32_t detailCount = 0;    // detail records finished in this settlement
    int32_t headerDated = 0;    // 1 when the settlement header got today's year
    int32_t closeOutcome = 0;   // approval of the close answer (-1 made here)
    void reset() { *this = RState{}; }
};
RState& State();

// The mark that a close record of a resend was built and its answer is due.
inline constexpr const char* kResendAnswerDue = "-VERESPONSE";

// Authorization road.
void RequestField(RCall& c);
void ApprovalVerdict(RCall& c);
void ReplyTexts(RCall& c);
void SimulatedReply(RCall& c);

// Settlement road.
void SettlementStart(RCall& c);
void DetailRecord(RCall& c);
void RecordFinish(RCall& c);
void CloseAnswer(RCall& c);
void RecordCheck(RCall& c);

// The small operations.
void ReversalSettleTrigger(RCall& c);
void ReversalTest(RCall& c);
void AnswerCharacter(RCall& c);
void RecordNumberReset(RCall& c);
void LinkSettings(RCall& c);
void LodgingSummary(RCall& c);

// Request field 1 as the reference the host files the sale under: leading
// blanks gone, eight characters at most, trailing blanks gone.
std::string ReferenceBase();

}  // namespace host_r
}  // namespace nvx
