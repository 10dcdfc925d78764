// The character-set translation the ISO 8583 builder needs for the letters
// G, H and I, kept here under its own name until the engine's shared
// character tables offer it; it follows that routine's contract.
#pragma once
#include <cstdint>

#include "core/text_services.h"

namespace nvx::iso_local {

// Converts t character by character through the first (flag not 0, outward)
// or the second (flag 0, inward) of the two 256-byte tables of the character
// table file (message 503 in the data path), read once at the first call. A
// missing table, or a code beyond a short one, translates to code 0.
Text TranslateCharset(const Text& t, int32_t flag);

}  // namespace nvx::iso_local
