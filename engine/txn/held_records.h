// Held line records: a sale of a card whose card-range record asks for line
// items is kept together with its line records in the held-record file until
// it is authorized. The file's first line is the sale itself, the line
// records follow it; once the sale is approved the authorization copies the
// line records into the batch behind it.
#pragma once
#include <cstdint>

namespace nvx {

// The most records the held-record file takes besides the sale: a request
// that brings more is refused whole.
inline constexpr int32_t kHeldRecordLimit = 99;

// Starts the held-record file empty for a new transaction of a line-item
// merchant (PurchaseCardLevel 2 or -2), so that the authorization never
// copies the line records of an earlier sale.
void StartHeldRecordFile();

// Whether the transaction now in the request slots goes through the held
// records: a line-item card (slot 41 = 1) or a line-item code, but not a
// balance ("IB") or an incremental ("C6"), not in run mode "I" and not when
// slot 109 is set.
bool TakesHeldRecords();

// Checks the line records the request brought: 0 when they can be held, or
// the message number refusing the request. Nothing is written.
int32_t CheckRequestLineRecords(bool heldRoad);

// Collects the sale and its line records in the held-record file and leaves
// the sale in the request slots again, its last field holding the number of
// line records. 0, or the message number of a held-record file that could
// not be written (the request is refused; the file is emptied again).
int32_t CollectHeldRecords();

}  // namespace nvx
