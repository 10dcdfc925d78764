// Replies of processor "w"'s host from outside: the verdict, the result
// text and the module's other readers of the reply.
#include "small_host_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_small::TakeReply('w', {2, 3, 23}, data, size);
}
