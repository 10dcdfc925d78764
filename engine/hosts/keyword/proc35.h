// The keyword-reply host "M" (Proc35): its request is one FS-separated
// record, its answers free texts that carry keywords ("IND=", "T#=",
// "REFNUM=" ...). Code "B" (Proc24) hands everything to it on link mode 1 and
// reformats two fields otherwise; code "m" (Proc67) uses it for everything
// but settlements and status commands, which go to the Visa-format module.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

void Proc35();
void Proc24();
void Proc67();

namespace keyword {

// The host's answer (slot 27) read into approval code (six places,
// right-aligned), the reference value behind the reference marker and the
// address-verification letter; the answer itself when it is no approval.
// The PS2000 part of the answer goes to slot 303 when all its markers are
// there.
void ParseKeywordReply(std::string& result);

// The value of a keyword: the n characters right after its first
// occurrence in text; empty when the keyword is absent.
std::string KeywordValue(const std::string& text, const std::string& keyword, int32_t n);

// The kept state of the module, for the operations in the other files.
struct ModuleState {
    std::string work;
    std::string record;
    int32_t counter = 0;
    // Set when a follow-up went out: the next call of the follow-up step is
    // its answer's and builds none of its own. A new request's build clears it.
    bool followUpSent = false;
    // Set when the terminal made the current answer itself (operation `TrainingAnswer` (4)):
    // its reference carries no part of a host's answer, so no follow-up asks
    // the host for the rest and nothing is kept for one. A new request's
    // build clears it; the follow-up step consumes it.
    bool answerMadeHere = false;
    // The continued request's own verdict, given back with the follow-up's
    // answer: fetching the rest of an answer does not change it.
    int32_t followUpApproval = 0;
};
ModuleState& Module();

// The operations of the other files; each leaves its result in Module().work.
void BuildRequestField();
void AmountBlock(std::string& text, int32_t& index);
void ApprovalOp();
void BankMessageOp();
void ResponseOp();
void SmallOp(int32_t op);
void SettlementHeaderOp();
void ClosingRecordOp();
void BalanceFollowUpOp();

}  // namespace keyword
}  // namespace nvx
