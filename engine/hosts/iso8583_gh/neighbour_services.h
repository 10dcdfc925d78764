// Routines of other subsystems that these modules call and that may not be
// part of the build yet: the processor-entry choice and the sequence files of
// the batch side, and the batch cursor and tag-field builder of settlement.
// Each is looked up at the call; a missing one is logged as not built and the
// caller goes on without its result, never with an invented one.
#pragma once
#include <cstdint>
#include <string>

#include "devices/neighbour_routines.h"

namespace nvx {

// Chooses the processor entry of the request in the slots (mode 99: routing
// with card recognition); mode comes back as the entry, or -1.
[[gnu::weak]] void SelectProcessorEntry(int32_t& mode);
// The settlement's batch cursor: 0 opens the batch file of slot 245 from its
// start, 99 closes it, anything else reads the next transaction.
[[gnu::weak]] void NextBatchTransaction(int32_t& command);
// Appends the request fields named by the three-letter tags of the list,
// each at its field-table width.
[[gnu::weak]] void AppendTagFields(const std::string& tags, std::string& out, int32_t merchant);

}  // namespace nvx
