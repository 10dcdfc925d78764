// Processor module "P" (Proc38), a retail-card host: one fixed-width request
// record (a 37-character card area, the amount in seven digits, the other
// fields at their table widths) that the module frames itself behind SOH,
// NUL, NUL, STX (STX alone for the settlement of industry class 3) with its
// own longitudinal check; replies with the status letter at position 12,
// multi-part inquiry answers joined between exchanges, the reversal "30",
// the settlement header and detail records and the inquiry screens.
#pragma once
#include <cstdint>
#include <string>

#include "core/control_chars.h"
#include "core/slot_store.h"

namespace nvx {

void Proc38();
// Lays out the answer of the detail ("Cd") or totals ("Ct") inquiry, one
// status text to a screen line.
void Proc38Report();

namespace retailp {

// The module's reading of a slot, as text and as a number.
inline std::string Fetch(int slot) { return ProcFetch(slot); }
inline int32_t Num(int slot) { return ProcFetchNum(slot); }

using ascii::kSoh, ascii::kStx, ascii::kEtx, ascii::kFs, ascii::kRs;

// A multi-part answer is followed this many parts, and its entries may
// grow this long; past either the inquiry is refused.
constexpr int32_t kMostAnswerParts = 32;
constexpr int32_t kMostAnswerEntryChars = 4096;

// FormatSignedAmount: the text without surrounding blanks, right-aligned in
// width characters with leading zeros, "-" first when negative.
std::string SignedAmount(const std::string& t, int32_t width);

// The framed message: lead character, (for SOH: NUL, NUL, STX,) the text,
// ETX and the exclusive-or of everything after the lead.
std::string Framed(const std::string& text, bool restaurantSettlement);

// The replies (their own file).
std::string ApprovalFlag();
std::string ClerkText();
std::string TrainingReply();
std::string CollectParts(std::string& record);
std::string ReversalDecision();
std::string RetryDecision();
void ForgetParts();

// The settlement (its own file).
std::string SettlementHeader(std::string& record);
void SettlementDetail(std::string& record);
void SettlementClose(std::string& record);
void SettlementOutcome();

}  // namespace retailp
}  // namespace nvx
