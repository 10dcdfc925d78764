// The read-ahead pass over a batch by the batch cursor, the slots kept.
#include "hosts/shared/batch_pass.h"

#include <string>
#include <vector>

#include "batch/settlement.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace nvx::hostrec {

namespace {

// The pass stops here even when the cursor never says "last".
constexpr int32_t kMostTransactions = 1000000;

}  // namespace

void WithSlotsKept(const std::function<void()>& look) {
    std::vector<std::string> kept;
    kept.reserve(static_cast<size_t>(kLastSlot - kFirstSlot + 1));
    for (int n = kFirstSlot; n <= kLastSlot; ++n) kept.push_back(ProcFetch(n));
    look();
    for (int n = kFirstSlot; n <= kLastSlot; ++n)
        ProcStore(kept[static_cast<size_t>(n - kFirstSlot)], n);
}

void ReadBatchAhead(const std::function<bool()>& visit) {
    // The cursor splits each transaction into the request slots and runs
    // the card's checks over them: what the run had there (its request,
    // its record number, the operation's own slots) comes back after.
    WithSlotsKept([&] {
        // The cursor reads a record's form (its type, its account field)
        // only under a record number, as it does for the records the run
        // sends.
        ProcStoreNum(0, SettleRecordNo);
        int32_t start = 0;
        NextBatchTransaction(start);
        for (int32_t guard = 0; guard < kMostTransactions; ++guard) {
            int32_t next = 1;
            NextBatchTransaction(next);
            if (ProcFetchNum(FieldCount) == 0 || !visit()) break;
            if (ProcFetchNum(BatchEnd) != 0) break;
        }
        int32_t reopen = 0;
        NextBatchTransaction(reopen);
    });
}

}  // namespace nvx::hostrec
