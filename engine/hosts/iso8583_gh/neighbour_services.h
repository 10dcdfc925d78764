// Routines of other subsystems that these modules call: the processor-entry
// choice, the check digit and the sequence files of the batch side, the
// batch cursor and tag-field builder of settlement, and the host exchange's
// journal, told that the module keeps its own reversal copy.
#pragma once
#include <cstdint>
#include <string>

#include "batch/batch.h"
#include "batch/settlement.h"
#include "comms/host_journal.h"
