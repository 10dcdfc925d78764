// The walk through the merchant letters of slot 198 in the engine's fixed
// order, and day numbers that make dates comparable and subtractable.
#pragma once
#include <cstdint>
#include <string>

#include "core/text_services.h"

namespace nvx {

// Advances position to the next of the 12 letter positions whose letter is
// not blank, visiting 1, 2, 3, 4, 8, ..., 12; the walk ends at position 5.
// index is the position minus 1; flag is set to -1.
void NextMerchant(int32_t& flag, int32_t& index, int32_t& position);

// The day of the year and a running day number of a date: MMDDYY (years
// below 80 are in the 2000s) or a longer date in the configured form.
void SplitDate(const Text& date, int32_t& dayOfYear, int32_t& dayNumber);

}  // namespace nvx
