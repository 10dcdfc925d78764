// The file that the current operation (the letter in RunMode) reads: a
// merchant's open batch, one month's history file of a date range, a work
// file or the data table file. A history range is walked month by month over
// successive calls, with the operator's filter slots moved out of the way
// while it runs.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

inline constexpr const char* kContextTagTable = "TBL";

// fileName receives the name (also stored in BatchFileName); merchantPos is
// the 1-based position in MerchantLetters; period (year and month, six
// characters) is kept by the caller between the calls of a history range:
// empty starts one, and it comes back empty (with the name " ") when the
// range has been walked.
void OperationFileName(std::string& fileName, int32_t merchantPos, std::string& period);

}  // namespace nvx
