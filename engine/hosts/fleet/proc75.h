// Processor module of code "u" (module 75): a host that takes FS-separated
// messages, or in its fixed-record variant one 193-character record sent
// as it stands; it keeps the host's retrieval reference number in
// PTECH.RRN and builds the settlement header, detail and trailer records.
// The router, replies and reference-number file live in proc75.cpp, the
// request build in proc75_request.cpp, the settlement records in
// proc75_settle.cpp.
#pragma once
#include <cstdint>
#include <string>

#include "core/control_chars.h"

namespace nvx {

// The module entry that the dispatcher calls for processor code "u".
void Proc75();

// The reference number of the host's last reply, or "00000000".
std::string ReadLastRrn();
// Writes the reference number as the only line of PTECH.RRN.
void WriteLastRrn(const std::string& rrn);

namespace proc75 {

using ascii::kFs, ascii::kGs, ascii::kRs;
inline constexpr int32_t kFixedRecordLength = 193;
inline constexpr const char* kRrnFile = "PTECH.RRN";

// Everything one call works with, read afresh at every call.
struct Call {
    int32_t op = 0;
    int32_t merchant = 0;
    int32_t payment = 0;
    int32_t special = 0;   // slot 79
    int32_t reversal = 0;  // slot 80
    std::string code;      // the processor transaction code, slot 72
    std::string request;   // slot 31
    int32_t industry = 0;
    std::string record;  // HostRecordCopy
    int32_t cardParse = 0;
    std::string e02;    // slot 15
    std::string reply;  // slot 27
    int32_t type = 0;   // as adjusted: a special force works as a return
    int32_t padSetting = 0;
    std::string cardType;
    int32_t variant = 0;  // 0, 1 or 2 (fixed record)
    bool purchase = false;
    std::string work;  // WorkText, to slot 301
};

// What the module keeps for the life of the library.
struct State {
    int32_t headerCount = 0;  // the settlement header cycle: 0, 1, 2
    int32_t line576 = 0;      // as the last header call found them
    int32_t line577 = 0;
    void reset() { *this = State{}; }
};
State& Kept();

void RequestFieldOp(Call& c);      // 1
void SettleHeaderOp(Call& c);      // 5
void SettleDetailOp(Call& c);      // 18
void SettleTrailerOp(Call& c);     // 19
void SettleEntryOp(Call& c);       // 32
void SettleReplyOp(Call& c);       // 33
void CardClassOp(Call& c);         // 7
void FleetPromptOp(Call& c);       // 10
void IndustryAddendumOp(Call& c);  // 31

}  // namespace proc75
}  // namespace nvx
