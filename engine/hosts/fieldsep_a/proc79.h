// Processor module of code "y" (lower case): a field-separated host whose
// message is one header and one record of FS-separated fields, sent framed
// by the send program. The authorization road lives in proc79.cpp, the
// reversal, settlement records and batch counts in proc79_settlement.cpp.
#pragma once
#include <cstdint>
#include <string>

#include "core/control_chars.h"

namespace nvx {

// The module entry that the dispatcher calls for processor code "y".
void Proc79();

namespace proc79 {

using ascii::kFs, ascii::kRs;

// Message numbers whose texts this module uses.
inline constexpr int32_t MsgApprovedWord = 35;         // first six characters in the training reply
inline constexpr int32_t MsgCommunicationError = 113;  // a reversal the host did not confirm
inline constexpr int32_t MsgHostOk = 682;              // the host's confirmation word

// Everything one call of the module works with, read afresh at every call;
// header, result and record are stored back when the call ends.
struct Call {
    int32_t op = 0;
    bool link2 = false;  // link mode 2 in force
    int32_t linkMode = 0;
    int32_t industry = 0;
    int32_t cardParse = 0;
    std::string header;
    int32_t idFlag = 0;
    std::string setup;  // the merchant's section-2 setup text
    int32_t merchant = 0;
    std::string reply;
    std::string record;
    std::string amount;
    int32_t type = 0;
    std::string sequence;
    std::string lastReply;  // slot 112
    int32_t settleFlag = 0;
    std::string result;
    bool flagY() const;  // character 13 of the setup text is "Y"
};

// What the module keeps for the life of the library.
struct State {
    std::string lineKept;       // slot 576 as the last opening request call found it
    int32_t replyLinkMode = 0;  // link mode at the last reply parsing
    int32_t reversal = 0;       // 0 none under way, 1 reversal message prepared
    std::string savedReply;     // the reply of the authorization being reversed
    void reset() { *this = State{}; }
};
State& Kept();

// The header: two places for the routing characters, the merchant's setup
// text (characters 7-14 from position 12) around the message type, then the
// header as read.
std::string HeaderAround(const Call& c, const std::string& type);
// Header position 17: how the card was presented ("I", "M" or "G"); the
// identification fields count only for an authorization.
void SetEntryLetter(std::string& header, const Call& c, bool settlement);
// The setup value whose last character marks the indicator and entry.
std::string SetupAddendum();  // slot 417 with leading blanks removed
bool SetupAddendumGiven();
// Twelve "0" with the industry marks of an authorization or settlement.
std::string IndicatorText(const Call& c, bool forSettlement);
// "004" and the order text of mail and telephone orders, padded or cut.
std::string OrderTextPart(const Call& c);

void RequestFieldOp(Call& c);     // 1
void ApprovalOp(Call& c);         // 2
void BankMsgOp(Call& c);          // 3
void ResponseOp(Call& c);         // 4
void RoutingCharsOp(Call& c);     // 23
void ReversalOp(Call& c);         // 20
void SettleHeaderOp(Call& c);     // 5
void SettleDetailOp(Call& c);     // 18
void SettleCloseOp(Call& c);      // 19
void SettleReplyOp(Call& c);      // 33
void CountCorrectionOp(Call& c);  // 38
void SetupLetterOp(Call& c);      // 35

}  // namespace proc79
}  // namespace nvx
