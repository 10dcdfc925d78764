// Processor module "c" (Proc57): a host that takes one fixed-position record
// per authorization (35 characters ending in CR) and a settlement of lines
// joined by LF: a header behind STX, one 45-character detail line per
// transaction and a trailer that carries a CRC-16 over every line.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// The module entry of processor code "c".
void Proc57();

namespace hostc {

// Widths of the authorization record: the first characters of the
// merchant's setup item, request field 1, the account and the amount in
// whole units; the record ends with CR. The amount is the first four of the
// hundredths zero-filled to six places: 12.34 ("1234") goes as "0012".
constexpr int32_t kMerchantWidth = 5;
constexpr int32_t kReferenceWidth = 9;
constexpr int32_t kAccountWidth = 16;
constexpr int32_t kHundredthsWidth = 6;
constexpr int32_t kAmountWidth = 4;
constexpr int32_t kRecordLength = 35;

// The amount field of the record from the amount in hundredths, or empty when
// it does not fit (more than six digits of hundredths, whose leading digits
// would be lost, or not digits at all).
std::string FixedAmount(const std::string& hundredths);

// The 35-character authorization record; empty when the amount does not fit.
std::string AuthorizationRecord(const std::string& setupItem, const std::string& reference,
                                const std::string& account, const std::string& hundredths);

}  // namespace hostc
}  // namespace nvx
