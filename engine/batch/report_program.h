// The state that the routing program and its answer step share (the
// program's own business, not part of the subsystem's header).
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Kept from one run to the next, for the life of the engine.
struct ReportProgramState {
    std::string work;     // answer texts, file names, the stored record
    std::string header;   // the first line shown with an answer
    std::string lastKey;  // ESC cancels the answer display
    int32_t receiptOffer = 0;
    int32_t messageNumber = 0;
    std::string keptLetter;  // the receipt letter printed last
    void reset() { *this = ReportProgramState(); }
};
ReportProgramState& ReportState();

// The values one run reads at entry, and the endings every step leads to.
struct ReportRun {
    int32_t option = 0;
    std::string chain;
    int32_t fileExchange = 0;
    int32_t s271 = 0;
    int32_t s284 = 0;
    bool tChain = false;
    int32_t source = 0;
    int32_t console = 0;
    int32_t approval = 0;
    int32_t type = 0;
    std::string code;

    void Prefix(const std::string& steps);
    void Finish();
    void ImmediateAnswer();
    void TailStep();
    void Restore();
    void ClearAnswer();
    void AnswerFromSlot27();
    void ReEntry();
    void SendToHost();
};

// The answer step after the host exchange (options "A" and "N"; "X" enters
// at its third step).
void AnswerStep(ReportRun& run, bool fromThirdStep);

}  // namespace nvx
