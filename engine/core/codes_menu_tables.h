// CODES: texts keyed by a three-character code (field definitions of the
// entry forms). MENU: a grid of short "key|label" texts with a second grid
// of message numbers, filled from the record file.
#pragma once

#include <cstdint>

#include "core/text_services.h"

namespace nvx {

constexpr int32_t kCodesDataSize = 10916;
constexpr int32_t kCodesIndexSize = 2716;
constexpr int32_t kMenuTextSize = 6144;
constexpr int32_t kMenuRows = 13;
constexpr int32_t kMenuColumns = 20;
constexpr int32_t kMenuMessageNone = 9999;  // n = -9999 clears a message cell

// "~" commits the codes stored since the last commit; a three-character text
// looks a code up; any other text stores its first three characters as the
// code and the rest as its text.
Text CodesText(const Text& t);

// See the module comment in codes_menu_tables.cpp for the meaning of n, r, c.
Text MenuText(int32_t& n, int32_t r, int32_t c);

}  // namespace nvx
