// The summary of every merchant's open batch that a settlement or batch
// command of the console shows first: one line per merchant with its count
// and amount, after an offer to empty the inbound batch when it still holds
// records. The request is parked under "SU" while the summary runs.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

inline constexpr const char* kContextTagSummary = "SU";

struct CheckShared;

// The check step's summary ahead of a settlement or batch command of the
// console ("ST", "SR", "St", "SF", "U1", "U3"): the settle flag (slot 166)
// is set and the summary runs. True when the operator refused to go on; the
// step's route is then the summary's result. A run without the console, and
// every request of the calling program, has no summary.
bool SummaryBeforeBatchCommand(CheckShared& s);

// result: 0 when the summary ran, 1 when the operator refused to go on.
void BatchSummary(int32_t& result);

// The summary line of merchant m (0-based) from the totals of slots 170 and
// 167; the label is the merchant letter, or m as two digits when the
// request names its processor entry ("TNR").
std::string BatchSummaryLine(int32_t m, bool entryLabel);

}  // namespace nvx
