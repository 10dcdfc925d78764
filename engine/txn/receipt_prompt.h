// The receipt prompt after a record of a console or file-driven run is
// answered: a stored record whose amount the clerk changed says so, and the
// clerk decides whether the receipt is printed or the run's remaining
// records go to the copy file.
#pragma once
#include <cstdint>

namespace nvx {

// multiRecord: the record is one of several of one transaction (no prompt).
// Returns -1 when the clerk stopped the receipts and the copy stage follows,
// 0 otherwise; escape is set when the question was answered -2 or 2.
int32_t ReceiptPrompt(int32_t multiRecord, bool& escape);

}  // namespace nvx
