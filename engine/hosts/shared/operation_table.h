// A host module's operations as a table: the operation the exchange asks for
// and the module's step that answers it.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

namespace nvx::hostrec {

// One operation a module answers, and its step. A step works on the module's
// own call: what it read at the call's start and what it hands back.
template <class Call>
struct OperationStep {
    int32_t op;
    void (*run)(Call&);
};

// Runs the step the table names for the operation, and says whether there
// was one: an operation the module does not know is left to the caller.
template <class Call>
bool RunOperationStep(int32_t op, Call& call, std::initializer_list<OperationStep<Call>> steps) {
    for (const OperationStep<Call>& step : steps) {
        if (step.op != op) continue;
        step.run(call);
        return true;
    }
    return false;
}

// What a step works on in a module that keeps no call of its own: the result
// text it hands back and the host record.
struct RecordOperation {
    std::string result;
    std::string record;
};

// Whether an operation the module has no step for still hands back the
// result and the record as they came, or leaves both as they are.
enum class OtherOperations { Answered, Untouched };

// Runs the module's step for the operation the exchange asks for on the host
// record as it stands, the result starting as `result`, and hands back what
// the step left in both.
void RunRecordOperation(std::initializer_list<OperationStep<RecordOperation>> steps,
                        OtherOperations others, std::string result = std::string());

}  // namespace nvx::hostrec
