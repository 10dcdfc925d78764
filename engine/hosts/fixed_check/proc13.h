// Processor module "7" (Proc13): a check-authorization host. Its request is
// the exchange's field list with the amount field rewritten (and, on link
// mode 3, every field behind a one-letter prefix), sent behind a control
// character that says the merchant's class and the card entry; for the food
// and bar industries settlement sends a check batch of "*C" messages: HDR
// with the totals record, DTL with the amounts of the checks, TLR with the
// totals again.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// The module entry of processor code "7".
void Proc13();

namespace host7 {

// Width of every amount of the check batch.
constexpr int32_t kBatchAmountWidth = 8;

// An amount in hundredths with two decimals, right-aligned in the batch's
// width with leading "0" ("-" first when negative); empty when it does not
// fit.
std::string BatchAmount(const std::string& hundredths);

}  // namespace host7
}  // namespace nvx
