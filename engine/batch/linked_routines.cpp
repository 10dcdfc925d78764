/*
 * Logs a routine's name as not built only the first time: the names logged so far stay in a set,
 * which an engine reset empties.
 */
#include "batch/linked_routines.h"

#include <set>

#include "core/engine_log.h"
#include "core/engine_reset.h"

namespace nvx {

namespace {

struct NotBuiltState {
    std::set<std::string> logged;
    void reset() { logged.clear(); }
};

NotBuiltState& State() {
    static NotBuiltState state;
    return state;
}

void ResetNotBuilt() { State().reset(); }
NVX_REGISTER_RESET(ResetNotBuilt);

}  // namespace

void LogNotBuilt(const char* routine) {
    if (State().logged.insert(routine).second) WriteLog(std::string(routine) + " is not built");
}

}  // namespace nvx
