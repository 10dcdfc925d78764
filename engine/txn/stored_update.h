// After a stored record was selected and changed: whether it was changed,
// the follow-up transaction of the operation ("CT", "CO", "CI", "CG", "CX",
// "GO"), the record written back to the output file, and the request the
// transaction program sends next. The record's entry in the saved-request
// stack is tagged "1" + its reference (slot 34); the updated record is
// parked under "UPDATE".
#pragma once
#include <cstdint>

namespace nvx {

inline constexpr const char* kContextTagUpdate = "UPDATE";

// writeFlag: write the record to outFileNo with writeMode (both returned
// unchanged). approved, selected: what the record selection returned.
// changed: must be 0 for the update to run; -1 afterwards when the record
// was changed. keepChanged: 0 drops the changed mark again when the record
// is not sent again (slot 71). forceUpdate: update without another reason.
void UpdateSelectedRecord(int32_t writeFlag, int32_t& outFileNo, int32_t& writeMode,
                          int32_t approved, int32_t selected, int32_t& changed, int32_t keepChanged,
                          int32_t forceUpdate);

}  // namespace nvx
