// Where a card-verification value that goes as a field of its own stands
// in the framed message, for the trace to hide it.
#pragma once
#include <string>

namespace nvx::cflhosts {

// Records in CVV2Value the place of a verification value sent as the next
// field after record (behind the exchange's separator), in a message framed
// as STX, the header, the one-character card-entry letter and the record.
// A value of other than three or four characters is left as it is.
void MarkVerificationField(const std::string& record, const std::string& value);

}  // namespace nvx::cflhosts
