// Processor module of code "Q" (module 39): a US card host whose messages
// are texts of fields separated by FS, with the host's fleet-card rules
// (card-type numbers, account rewrites, vehicle and fuel data). Also the
// check back end of codes "b", "q" and "l". The router, the reply and the
// small operations live in proc39.cpp, the request build in
// proc39_request.cpp, the card identification and prompts in
// proc39_cards.cpp.
#pragma once
#include <cstdint>
#include <string>

#include "core/control_chars.h"

namespace nvx {

// The module entry that the dispatcher calls for processor code "Q".
void Proc39();

namespace fleetq {

using ascii::kFs;

// Message numbers whose texts this module uses.
inline constexpr int32_t MsgApprovedWord = 35;   // in the training reply
inline constexpr int32_t MsgHostApproved = 709;  // a reply holding it approves

// Everything one call works with, read afresh at every call; the result
// and the host record are stored back when the call ends.
struct Call {
    int32_t op = 0;
    std::string cardType;  // slot 40
    int32_t type = 0;      // slot 32
    int32_t payment = 0;   // slot 28
    std::string request;   // slot 31
    std::string body;      // slot 72
    std::string section2;  // slot 51
    std::string record;    // slot 53
    std::string reply;     // slot 27
    std::string yes;       // slot 261
    int32_t industry = 0;  // slot 196
    std::string out;       // goes to slot 301
};

// The card-type number of a card-type code, or -1 when the code keeps the
// number of the message body; the account decides for "MC".
int32_t CardTypeNumber(const std::string& cardType, const std::string& account);
// Whether an "MC" account lies in the fleet range (5567 up to 5569).
bool McFleetAccount(const std::string& account);

// The vehicle-number scrambler: each character changed by a key made from
// one of the first four characters of the terminal identifier. Length and
// 7-bit codes are kept; the host reverses it with the same parameters.
std::string ScrambleVehicleNumber(const std::string& vehicle, const std::string& terminalId);
// Its inverse, as the host computes it (digits and upper-case letters).
std::string UnscrambleVehicleNumber(const std::string& scrambled, const std::string& terminalId);

void RequestFieldOp(Call& c);  // 1
void CardCleanUpOp(Call& c);   // 6
void CardIdentifyOp(Call& c);  // 7
void FleetPromptOp(Call& c);   // 10

// Host reports and the parameter download.
void ReportRequestStart(Call& c, std::string& fieldText, int32_t& index);  // 1, "Ct"/"Cr"
void ReportCycleOp(Call& c);                                               // 9
void ReportPrintOp(Call& c);                                               // 22
void ReportTextOp(Call& c);                                                // 3, report requests
void HostParameterStep(Call& c);                                           // 39
void NextMulRequest(Call& c, int32_t& file, const std::string& date);
void PrintHostReport(const std::string& key, int32_t& counter, int32_t printer);

}  // namespace fleetq
}  // namespace nvx
