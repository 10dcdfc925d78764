// Completion of a request that still needs entry, and the answer dialogue:
// card routing of the account entered, the PIN-pad stage, the check and
// display of the processor's answer and the operator's acceptance, which
// chooses the route back into the transaction program. Without a console
// every question answers 0.
#pragma once

namespace nvx {

struct CheckShared;
void EntryCompletion(CheckShared& s);

}  // namespace nvx
