// Routines of the batch-files subsystem that the device dialogues call.
// Until that subsystem builds them they are absent (null), and the caller
// logs that the routine is not built instead of inventing its result.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Identifies the card of an account: the results are in slots 39 to 42.
[[gnu::weak]] void IdentifyCard(std::string& text);
// Reads, advances, resets and writes a six-digit counter file.
[[gnu::weak]] void SeqNumberFile(std::string& value, std::string& second, int32_t mode);

}  // namespace nvx
