// The operator's menu of the console edition: the entries of a MENU table
// row, a cursor moved by keys, hot-key letters, submenus and the way back.
// The chosen entry's first character becomes the run mode. While it waits
// for a key the menu also runs the daily automatic settlement and the
// hourly schedule. Requests of the calling program never enter it (their run
// mode is "D" or "x"); its keys come from the engine's key reader, which in
// the library means a played-back key file, and a menu whose keys have run
// out is left as if the operator went back.
#pragma once
#include <cstdint>

namespace nvx {

// entry: the entry chosen (negative: go back one level; 0: none). highlight:
// the entry under the cursor. Results also in slots 224, 227, 275 and 241.
void OperationMenu(int32_t& entry, int32_t& highlight);

// The MENU entry of the direct request (run mode "D") the last run of the
// menu returned: the only entry of a menu of one. False when that run
// returned no such request, or it was taken already: a direct request that
// comes another way (a request file's) is never taken for it.
bool TakeDirectRequestEntry(int32_t& row, int32_t& column);

}  // namespace nvx
