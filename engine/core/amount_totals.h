// Running totals of amounts under keys of two small numbers, kept while a
// batch is walked (per card type, transaction kind, batch) and read back by
// the processor modules for their totals records.
#pragma once
#include <cstdint>
#include <string>

#include "core/text_services.h"

namespace nvx {

// mode -1: empty all totals; -2: empty those whose a is below 30.
// mode 0: amount becomes the total of (a, b), or empty when there is none.
// mode 1: add amount to the total of (a, b); any other mode: subtract it.
// A zero amount changes nothing and creates no total.
void AmountTotals(int32_t mode, int32_t a, int32_t b, Text& amount);

// The total of (a, b) as a value, empty when there is none.
Text TotalOf(int32_t a, int32_t b);
// Adds the amount to the total of (a, b), or subtracts it when add is false.
void BookTotal(int32_t a, int32_t b, const Text& amount, bool add = true);

// Modes of AmountTotals.
constexpr int32_t kClearAllTotals = -1;
constexpr int32_t kClearLowTotals = -2;
constexpr int32_t kFetchTotal = 0;
constexpr int32_t kAddTotal = 1;
constexpr int32_t kSubtractTotal = 2;

}  // namespace nvx
