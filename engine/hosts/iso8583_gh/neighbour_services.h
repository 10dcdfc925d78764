// Routines of other subsystems that these modules call: the processor-entry
// choice, the check digit and the sequence files of the batch side, and the
// batch cursor and tag-field builder of settlement. The last two may not be
// part of the build yet: each is looked up at the call, and a missing one is
// logged as not built and the caller goes on without its result, never with
// an invented one.
#pragma once
#include <cstdint>
#include <string>

#include "batch/batch.h"

namespace nvx {

// The settlement's batch cursor: 0 opens the batch file of slot 245 from its
// start, 99 closes it, anything else reads the next transaction.
[[gnu::weak]] void NextBatchTransaction(int32_t& command);
// Appends the request fields named by the three-letter tags of the list,
// each at its field-table width.
[[gnu::weak]] void AppendTagFields(const std::string& tags, std::string& out, int32_t merchant);

}  // namespace nvx
