// Replies of processor "N"'s host from outside: the verdict, the result
// text and the module's other readers of the reply.
#include "small_host_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_small::TakeReply('N', {2, 3, 4, 14, 18}, data, size);
}
