// Replies of processor "x"'s host from outside: the verdict, the result
// text and the module's other readers of the reply.
#include "small_host_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_small::TakeReply('x', {2, 3, 20, 35}, data, size);
}
