// Replies of processor "O"'s host from outside: the verdict, the result
// text and the module's other readers of the reply.
#include "small_host_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_small::TakeReply('O', {2, 3, 4}, data, size);
}
