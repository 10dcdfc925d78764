/*
 * Takes the operation code and host record from the slots, runs the matching step on a local copy
 * and stores the outcome.
 */
#include "hosts/shared/operation_table.h"

#include <utility>

#include "core/slot_store.h"
#include "core/slots.h"
#include "hosts/shared/operation_answer.h"

namespace nvx::hostrec {

void RunRecordOperation(std::initializer_list<OperationStep<RecordOperation>> steps,
                        OtherOperations others, std::string result) {
    RecordOperation operation{std::move(result), ProcFetch(HostRecord)};
    const bool known = RunOperationStep(ProcFetchNum(OpCode), operation, steps);
    // Returning here also drops the starting result, so neither slot is written.
    if (!known && others == OtherOperations::Untouched) return;
    AnswerOperation(operation.result, operation.record);
}

}  // namespace nvx::hostrec
