// A stored or offline transaction made ready to be authorized again: the
// records of other merchants pass through to the output file unchanged, the
// extension that an offline approval left in the approval-code field is
// taken apart, a stored forced sale becomes a sale or a ship request for the
// processors that need one (its fields moved to where the new form wants
// them), and the stored answer, date, time and sequence number go into the
// answer slots.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// processorChar, processorCode: the processor of the entry, changed when the
// record asks for its own setup section. wantedMerchant: the merchant being
// processed. converted: -1 when the record was converted. skip: 1 when the
// record belongs to another merchant and was written to outFileNo, else 0.
// entryIndex: the processor entry.
void ConvertStoredRequest(int32_t& processorChar, std::string& processorCode,
                          int32_t wantedMerchant, int32_t& converted, int32_t& skip,
                          int32_t entryIndex, int32_t outFileNo);

}  // namespace nvx
