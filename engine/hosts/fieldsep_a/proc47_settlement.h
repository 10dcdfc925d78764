// Settlement of processor module "Y": the batch counts, the header record
// whose answer names the host's batch number, one detail record per stored
// transaction, the trailer with the batch totals, and the check of each of
// the host's answers. The settlement program runs them in that order.
#pragma once
#include <cstdint>

#include "hosts/fieldsep_a/proc47.h"

namespace nvx::fsy {

void BatchCountsOp(YCall& call);   // 38
void BatchHeaderOp(YCall& call);   // 5
void AnswerCheckOp(YCall& call);   // 33
void DetailRecordOp(YCall& call);  // 18
void TrailerOp(YCall& call);       // 19

// What a settlement keeps from one call to the next.
struct YSettleState {
    Text batchNumber;      // five characters of the header's answer
    int32_t idFlag = 0;    // the address-verification flag the request build last saw
    int32_t xHeader = 0;   // fixed layout: -1 after the header, -2 once the first block went
    int32_t countB = 0;    // the second batch count, for the fixed layout's trailer
    void reset() { *this = YSettleState(); }
};
YSettleState& Settlement();

// The 65-character extension block of a detail record.
Text ExtensionBlock(const Text& storedAnswer, int32_t cardLevel);

}  // namespace nvx::fsy
