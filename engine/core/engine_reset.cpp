/*
 * Collects reset functions and runs them in registration order.
 */
#include "core/engine_reset.h"

#include <vector>

namespace nvx {

namespace {
std::vector<ResetFunction>& Registry() {
    // Built on first call, so static initialisers in any file can register.
    static std::vector<ResetFunction> fns;
    return fns;
}
}  // namespace

bool RegisterModuleReset(ResetFunction fn) {
    Registry().push_back(fn);
    return true;
}

void ResetEngineForTests() {
    for (ResetFunction fn : Registry()) fn();
}

}  // namespace nvx
