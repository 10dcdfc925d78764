// Routines of other subsystems that these modules call: the processor-entry
// choice, the check digit and the sequence files of the batch side, and the
// batch cursor and tag-field builder of settlement.
#pragma once
#include <cstdint>
#include <string>

#include "batch/batch.h"
#include "batch/settlement.h"
