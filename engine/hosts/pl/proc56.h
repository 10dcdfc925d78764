// Processor module of code "b" (module 56): the Polish card host. Its
// selector `Proc56` hands check transactions to the fleet host module
// `Proc39` and credit transactions to `Proc56Credit`, one body for every
// credit operation. Request fields are packed one after another (US around
// a keyed account, FS after amounts) behind a header of fixed positions;
// settlement blocks are framed SOH, block number, STX, record, ETX, check.
//
// proc56.cpp: the selector, the router, the replies, the imitated reply
// and the block framing; proc56_checks.cpp: the track conversion, the
// service-code rule, the card check and the local decisions. The header's
// layout and the resend are the UK host's too: ../shared/typed_header.h.
#pragma once
#include <cstdint>
#include <string>

#include "core/control_chars.h"

namespace nvx {

void Proc56();
void Proc56Credit();

namespace pl {

using ascii::kFs, ascii::kUs;

inline constexpr int32_t MsgNoReply = 104;
inline constexpr int32_t MsgLocalApproval = 44;
inline constexpr int32_t MsgBadApprovalCode = 169;
inline constexpr int32_t MsgOtherCard = 185;
inline constexpr int32_t MsgOnline = 872;
inline constexpr int32_t MsgServiceCode = 873;
inline constexpr int32_t MsgCardRestricted = 874;
inline constexpr int32_t MsgAboveLocalLimit = 878;

struct Call {
    int32_t op = 0;
    std::string header;    // slot 50
    std::string sequence;  // slot 34
    std::string body;      // slot 72
    std::string request;   // slot 31
    std::string setup;     // slot 51 as the exchange stores it
    std::string record;    // slot 53
    int32_t parse = 0;     // slot 26
    std::string bin;       // slot 99
    int32_t settle = 0;    // slot 166
    std::string account;   // the module's copy of slot 42
    std::string track;     // slot 45
    std::string out;
};

struct State {
    int32_t resends = 0;
    int32_t block = 0;
    std::string serviceCode;
    int32_t floorDecision = 0;  // -1: the amount is not above the local limit
    std::string lastAccount;
    std::string approvalSource;  // a supplied code, or "online"
    int32_t hostDecision = 0;    // -1: the local decision left it to the host
    // The answer of a counter of local approvals that could not be read or
    // written: the request is refused with it.
    std::string counterRefusal;
    void reset() { *this = State{}; }
};
State& ModuleState();

// Whether a service code lets the card be approved without the host: empty,
// or first digit one of 1 5 7, second 0, third one of 1 2 6 7.
bool ServiceCodeAcceptable(const std::string& code);
// The one track-2 layout the host does not take as it comes ("59", four
// digits, "=", ...): rewritten in place, with its account.
void ConvertTrack(std::string& track, std::string& account);

void CardCheckOp(Call& c);       // 7
void LastAccountOp(Call& c);     // 9
void LocalDecisionOp(Call& c);   // 43
void PreCheckOp(Call& c);        // 44

}  // namespace pl
}  // namespace nvx
