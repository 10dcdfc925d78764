// Program "1" of the engine's next-program loop: takes one transaction
// request through code lookup, form, check step, item checks and
// authorization, keeps an approved transaction in the open batch and
// answers. It steers the loop through the step queue of slot 241.
#pragma once
#include <cstdint>

namespace nvx {

void TransactionProgram(int32_t& start);

}  // namespace nvx
