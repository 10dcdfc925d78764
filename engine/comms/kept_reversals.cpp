#include "comms/kept_reversals.h"

namespace nvx {

namespace {

// Set once at start-up by the module's registration; never reset.
KeptReversalStore& Store() {
    static KeptReversalStore store;
    return store;
}

}  // namespace

void RegisterKeptReversalStore(const KeptReversalStore& store) { Store() = store; }

KeptCopy HandOverToKeptCopy(const journal::Entry& e, std::string& why) {
    why.clear();
    if (!Store().handOver) return KeptCopy::Gone;
    return Store().handOver(e, why);
}

bool EmptyKeptReversalFiles(std::string& why) {
    why.clear();
    if (!Store().empty) return true;
    return Store().empty(why);
}

}  // namespace nvx
