// Turns values scrambled by ScrambleField (and line 1 of the settings file,
// which the graphical program scrambles in the same schedule) back into
// plain text.
#pragma once
#include <cstdint>
#include <string>

#include "core/text_services.h"

namespace nvx {

// Unchanged when the text is empty, begins with a double quote or holds a
// comma (never scrambled). Otherwise each pair of hexadecimal digits gives
// one byte, exclusive-or the running key of ScrambleField with the same k; a
// trailing odd digit is ignored, a character that is no hexadecimal digit
// counts 0.
Text UnscrambleText(int32_t k, const Text& t);

}  // namespace nvx
