// The EDS host "H" (Proc30): a record of FS-separated fields whose amount
// field carries a long block (sequence, software identifier with date and
// time, purchase and address groups, the CVV2 group and the point-of-sale
// descriptor); its answers are free texts with labelled approval code and
// reference number. On a check (link mode 3) the module of code "B" runs
// first on every call.
#pragma once
#include <string>

namespace nvx {

void Proc30();

namespace eds {

// The kept texts of the module between calls.
struct EdsState {
    std::string reference;  // `AnswerText`'s reference number, shown by `TrainingAnswer`
};
EdsState& State();

// The operations of the reply side; each returns the module's result text.
std::string ApprovalWords();
std::string ResultTextOp();
std::string SimulatedReply();

}  // namespace eds
}  // namespace nvx
