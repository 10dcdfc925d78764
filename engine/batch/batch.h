// What other subsystems may call of the batch side: the batch-file search
// and update of a stored transaction, the request files of the unattended
// file interface, the authorization-result check and the batch operations
// with their schedule.
#pragma once
#include <cstdint>
#include <string>

#include "batch/batch_helpers.h"

namespace nvx {

// The next request file waiting in the request directory (slot 249), with
// its directory; empty when none waits. Badly named or too short request
// files are answered and removed on the way. last becomes -1 when no further
// request file waits behind the one returned, else 0.
void NextRequestFile(std::string& name, int32_t& last);

// Finds in the open batch the stored transaction that the current request
// (classified, its fields in the request slots) refers to. flag in: non-zero
// asks for the stored line to be updated in place; out: -1 found, 0 not
// found. An update that was found but could not be put in place (the batch
// not rewritten) leaves its error text in FileErrorText (slot 294), so that
// no caller reports a change that did not happen.
void FindBatchTransaction(int32_t& flag, const std::string& code);
// The same search, keeping the receipt block of slot 49.
void FindBatchTransaction2(int32_t& flag, const std::string& code);

// Whether the stored answer of the current record is an approval: approved
// becomes -1 when it is, else 0.
void CheckAuthApproval(int32_t& approved);

// Runs one batch operation ("SU": the open-batch totals of the merchant of
// MerchantIndex into slots 170 and 167); result 0 when it ran.
void BatchOperation(const std::string& operation, int32_t& result);

// Once per hour: due becomes non-zero when a scheduled job is due now.
void HourlySchedule(int32_t& due);

// Keeps the automatic-settlement state (slot 235); -1 runs the automatic
// settlement when it is due, 0 makes no request.
void AutoSettleTick(int32_t request);

}  // namespace nvx
