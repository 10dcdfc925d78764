// Processor module of code "a" (module 55): the UK card hosts. Its entry
// `Proc55` hands every operation to `Proc61x`, one body for all operations
// of the host. The requests are text records whose fields are separated by
// FS, behind a header that carries the attempt digit, the sequence number,
// the terminal number and the message type.
//
// proc55.cpp: the router, the reply, the training reply and the small
// operations; proc55_request.cpp: the header and the fields of the request;
// proc55_checks.cpp: the card checks and the local decisions. The header's
// layout and the resend are the Polish host's too: ../shared/typed_header.h.
#pragma once
#include <cstdint>
#include <string>

#include "core/control_chars.h"

namespace nvx {

void Proc55();
void Proc61x();

namespace uk {

using ascii::kFs, ascii::kUs;

// Messages whose texts this module answers with.
inline constexpr int32_t MsgAmountTooHigh = 22;
inline constexpr int32_t MsgServiceCodeRefused = 166;
inline constexpr int32_t MsgIssueNumber = 870;
inline constexpr int32_t MsgCashbackTooHigh = 871;
inline constexpr int32_t MsgCodeNotAllowed = 872;
inline constexpr int32_t MsgMustSwipe = 875;
inline constexpr int32_t MsgStartDateBase = 876;  // + 1 future, + 2 missing
inline constexpr int32_t MsgCashbackOnAmex = 879;

// The acquirer class of the merchant's setup (its characters 61-63).
int32_t AcquirerClassOf(const std::string& acquirer);

// Whether a start date MMYY lies after today's month. The year is read as
// the four-digit year nearest today's (at most 50 years either way).
bool StartDateInFuture(const std::string& mmyy, int32_t todayYear, int32_t todayMonth);

// Everything one call works with, read at its start.
struct Call {
    int32_t op = 0;
    std::string header;       // slot 50
    std::string sequence;     // slot 34
    std::string body;         // slot 72
    std::string setup;        // the merchant's host setup text
    std::string acquirer;     // its characters 61-63
    int32_t acquirerClass = 1;
    std::string record;       // slot 53
    int32_t parse = 0;        // slot 26: 0 = keyed
    std::string bin;          // slot 99
    std::string reply;        // slot 27
    std::string cashback;     // the cash-back field's amount
    int32_t industry = 0;     // slot 196
    int32_t type = 0;         // slot 32
    std::string request;      // slot 31
    std::string out;          // goes to slot 301
};

// What the module keeps between calls.
struct State {
    int32_t resends = 0;
    bool offline = false;
    int32_t startDateError = 0;  // 1 in the future, 2 missing
    bool issueError = false;
    bool cashbackAmex = false;
    std::string serviceCode;
    std::string completionCode;
    std::string suppliedCode;  // the approval code of the request, kept by `LocalDecision`
    void reset() { *this = State{}; }
};
State& ModuleState();

std::string CardCode(const Call& c);  // characters 81-82 of the card range

void RequestFieldOp(Call& c);     // 1
void CardTypeOp(Call& c);         // 7
void PointOfSaleOp(Call& c);      // 10
void LocalDecisionOp(Call& c);    // 43
void PreCheckOp(Call& c);         // 44

}  // namespace uk
}  // namespace nvx
