// What the transaction tests share about the demonstration's host: a
// processor module that approves whatever it is asked, and the records of
// an open batch as the engine stored them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/slot_store.h"
#include "core/slots.h"
#include "support/stored_records.h"
#include "txn/batch_line.h"

namespace test {

// The demonstration's processor code, which the tests take over with a
// module of their own.
inline constexpr int32_t kDemoProcessor = '^';

// What a sale answered by ApprovingProcessor gives the caller: the training
// generator's approval text first, then the module's reply.
inline constexpr const char* kApproved = "YOFFLINE APPROVALAP123456";

// Answers every sale with approval code AP123456; an "AP" reply is this
// host's approval, so the generic reply test ("2") decides it.
inline void ApprovingProcessor() {
    if (nvx::ProcFetchNum(nvx::OpCode) == 4) nvx::ProcStore("AP123456", nvx::ResultText);
    if (nvx::ProcFetchNum(nvx::OpCode) == 2) nvx::ProcStore("2", nvx::ResultText);
}

// The records of an open batch after its date line, their scrambled
// accounts turned back as the engine's record reader turns them back;
// `damaged` (when given) receives the number of lines the reader had to
// pass over.
inline std::vector<nvx::BatchValues> OpenBatchRecords(const std::string& name,
                                                      int32_t* damaged = nullptr) {
    nvx::BatchFileReader reader(name);
    nvx::BatchValues values;
    reader.Next(values, false);
    std::vector<nvx::BatchValues> out;
    while (reader.Next(values, true)) out.push_back(ClearValues(values));
    if (damaged) *damaged = reader.DamagedLines();
    return out;
}

}  // namespace test
