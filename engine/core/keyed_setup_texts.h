// In-memory stores of the merchant setup that the settings reader fills and
// every program reads: keyed texts by section and item, three per-entry
// tables of the host links, the two grids of the entry form's field table,
// and the processor's value of an operation code.
#pragma once

#include <cstdint>

#include "core/text_services.h"

namespace nvx {

constexpr int32_t kGridModeSwitch = 9999;

// a > 0 fetches item b of section a; a <= 0 stores slot 301 as item b of section -a.
Text KeyedText(int32_t a, int32_t b);
// a >= 0 fetches [a][kind][variant]; a < 0 stores slot 301 at [-a - 1].
int32_t SmallIntTable(int32_t a, int32_t kind, int32_t variant);
Text SetupTextTableA(int32_t a, int32_t kind, int32_t variant);
Text SetupTextTableB(int32_t a, int32_t kind, int32_t variant);
// Row 9999 toggles the store mode.
int32_t NumGrid(int32_t value, int32_t row, int32_t column);
Text TextGrid(Text& variable, int32_t row, int32_t column);
// The value processor entry n (flag 0: first code, else second) maps the
// request's operation code to, or "XX".
Text TxCodeMapping(int32_t n, int32_t flag);

}  // namespace nvx
