// The engine's shared table of numbered texts (slots 10 to 603), through
// which every module passes its inputs and results, with the diagnostic
// trace of every access to NORVALEX.DBG.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/slots.h"

namespace nvx {

// n > 0 stores t into slot n; n < 0 copies slot -n into t. Numbers outside
// 10..603 store and fetch nothing, write a "bad store:" line to the trace
// file and switch the trace (999 toggles it); so does ProcFetch of a number
// that is not positive. PutField takes fields 0..26 only: any other number
// stores nothing and is logged.
void ProcStore(std::string& t, int n);
void ProcStore(const std::string& t, int n);
std::string ProcFetch(int n);
int32_t ProcFetchNum(int n);
void ProcStoreNum(int32_t v, int n);
void PutField(const std::string& t, int n);

// The text of slot n as ProcFetch gives it, read where it stands: for the
// routines that only look at a slot (a field searched for a tag, a record's
// fields copied for its step) on every record of a batch pass, where the
// copy would cost more than the look. The reference holds until slot n is
// stored again. A traced fetch, or one of a number outside the slots, goes
// the way of ProcFetch first (an outside number reads as empty).
const std::string& ProcFetchInPlace(int n);

// The number in slot n for the engine's own switches that are read on every
// call of a hot path (the trace switch): read without a copy and without a
// slot-trace line; 0 for a number outside the slots.
int32_t SlotNumberUntraced(int n);

// Every slot's text, for a routine that runs an exchange of its own in the
// middle of a request and gives the request its slots back whole afterwards;
// neither is traced.
std::vector<std::string> SlotSnapshot();
void RestoreSlots(const std::vector<std::string>& snapshot);

// Whether the slot trace is switched on (for the trace's own tests).
bool SlotTraceOn();

// The name of the trace file, in the current directory.
inline constexpr const char* kSlotTraceFile = "NORVALEX.DBG";

}  // namespace nvx
