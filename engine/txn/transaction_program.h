// Program "1" of the engine's next-program loop: takes one transaction
// request through code lookup, form, check step, item checks and
// authorization, keeps an approved transaction in the open batch and
// answers. It steers the loop through the step queue of slot 241.
#pragma once
#include <cstdint>

namespace nvx {

void TransactionProgram(int32_t& start);

// Authorizes the prepared transaction with the processor module and keeps
// an approved one in the open batch; used while no authorization program
// is linked in. Sets the answer slots.
void AuthorizeAndStore();

}  // namespace nvx
