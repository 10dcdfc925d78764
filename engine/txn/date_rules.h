// The checks of a date item and of the special items chosen by tag or by
// request code (expiry text "exp", end-of-entry "DEL", menu passwords,
// message numbers, processor entry and the setup reread).
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// A date in the configured form (slot 385) turned month first.
std::string MonthFirstDate(const std::string& text);

// Date rules of item (field type 2); dateOut receives a valid "CMQ" date.
int32_t DateItemRule(int32_t item, const std::string& text, std::string& dateOut);

// Rules of the special items; restartItem is set when the setup reread asks
// for a restart (the result is then -1: the step ends with status 1).
int32_t SpecialItemRule(int32_t& item, const std::string& text, int32_t& restartItem);

}  // namespace nvx
