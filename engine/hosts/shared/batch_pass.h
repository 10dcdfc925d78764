// A module that must know something of every transaction of its batch before
// the first record of the settlement goes out (a count for its header, a
// figure that must fit the field its records give it) reads the batch ahead
// with the batch cursor, the way the settlement will hand it out.
#pragma once
#include <functional>

namespace nvx::hostrec {

// Calls visit once for each transaction the batch cursor hands out, with the
// transaction in the request slots as the cursor leaves them; visit returning
// false ends the pass. Afterwards every slot holds what it held before and
// the cursor stands at the batch's first transaction again, as the run
// opened it, so the run goes on as if no pass had been made. Only a
// settlement operation calls it (the batch file named in its slot); it
// reads the batch once, so it costs the settlement one more read of its
// batch and no other request anything.
void ReadBatchAhead(const std::function<bool()>& visit);

// Calls look with every slot kept: whatever it stores, the slots hold what
// they held before once it returns.
void WithSlotsKept(const std::function<void()>& look);

}  // namespace nvx::hostrec
