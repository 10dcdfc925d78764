// The batch services whose modules are not linked into this build. Each
// entry is weak: the module that provides the service replaces it at link
// time. Until then the entry says in the log that it is missing and gives
// the answer that never reports work as done: the operation refused,
// nothing due.
#include "batch/batch.h"
#include "core/engine_log.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace nvx {

namespace {
void NotBuilt(const char* name) { WriteLog(std::string(name) + " is not built"); }
}  // namespace

[[gnu::weak]] void BatchOperation(const std::string& operation, int32_t& result) {
    NotBuilt("BatchOperation");
    (void)operation;
    ProcStore(std::string(), BatchTotalAmount);
    ProcStore(std::string(), BatchTotalCount);
    result = 1;
}

[[gnu::weak]] void HourlySchedule(int32_t& due) {
    NotBuilt("HourlySchedule");
    due = 0;
}

[[gnu::weak]] void AutoSettleTick(int32_t request) {
    if (request != 0) NotBuilt("AutoSettleTick");
}

}  // namespace nvx
