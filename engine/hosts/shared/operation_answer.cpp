/*
 * Puts an operation's outcome into the slots its caller reads.
 */
#include "hosts/shared/operation_answer.h"

#include "core/slot_store.h"
#include "core/slots.h"
#include "setup/setup.h"

namespace nvx::hostrec {

void AnswerOperation(const std::string& result, const std::string& record) {
    ProcStore(result, ResultText);
    ProcStore(record, HostRecord);
}

std::string WholeTrainingReply(const std::string& reply) {
    // The status slot is written only beside a reply; an empty one leaves it untouched.
    if (!reply.empty()) ProcStoreNum(kWholeSimulatedReply, ResultStatus);
    return reply;
}

}  // namespace nvx::hostrec
