// The batch services whose modules are not linked into this build. Each
// entry is weak: the module that provides the service replaces it at link
// time. Until then the entry says in the log that it is missing and gives
// the answer that never reports work as done: the operation refused,
// nothing due.
#include "batch/batch.h"
#include "batch/report_routines.h"
#include "core/engine_log.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace nvx {

namespace {
void NotBuilt(const char* name) { WriteLog(std::string(name) + " is not built"); }
}  // namespace

[[gnu::weak]] void SettlementTotalsSummary(int32_t& cellCount) {
    NotBuilt("SettlementTotalsSummary");
    (void)cellCount;
}

[[gnu::weak]] void HourlySchedule(int32_t& due) {
    NotBuilt("HourlySchedule");
    due = 0;
}

[[gnu::weak]] void AutoSettleTick(int32_t request) {
    if (request != 0) NotBuilt("AutoSettleTick");
}

}  // namespace nvx
