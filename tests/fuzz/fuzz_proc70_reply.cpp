// Replies of processor "p"'s host from outside: the verdict, the answer
// text of the standard and the private-label entries (fixed columns of the
// reply), and the bank-message step over the same reply.
#include "small_host_reply.h"

namespace {

// Every other input runs as a private-label entry, whose answer text is
// cut from places 6-10 of the reply; a private-label card account goes to
// the card-type reader.
void Proc70FuzzEntry(uint8_t control) {
    using namespace nvx;
    ProcStoreNum(control & 2 ? 8 : 0, MerchantIndex);
    ProcStore(control & 1 ? "589409731234563" : "4111111111111111", CardRouting);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_small::TakeReply('p', {2, 3, 7, 23}, data, size, Proc70FuzzEntry);
}
