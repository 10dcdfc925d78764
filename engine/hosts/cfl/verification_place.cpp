/*
 * Works out, from lengths alone, where a verification value about to be sent will stand, and
 * leaves position and length in one slot.
 */
#include "hosts/cfl/verification_place.h"

#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"

namespace nvx::cflhosts {

void MarkVerificationField(const std::string& record, const std::string& value) {
    const int32_t length = TextLength(value);
    if (length != 3 && length != 4) return;
    // STX, the header, the letter, the record, its separator.
    const int32_t position = 1 + TextLength(ProcFetch(MessageHeader)) + 1 + TextLength(record) +
                             (record.empty() ? 0 : 1) + 1;
    // A header of 10, a record of 20 and a three-character value give "34:3".
    ProcStore(std::to_string(position) + ":" + std::to_string(length), CVV2Value);
}

}  // namespace nvx::cflhosts
