// Receipt lines of the commercial-card and purchase-card fields of the
// current form: one line per filled field whose tag begins with "C" or "c",
// the label on the left and the value on the right. A value may hold
// sub-values, each followed by a marker ">TAG>" that names the tag whose
// label it is printed under.
#pragma once
#include <cstdint>

#include "core/text_services.h"

namespace nvx {

void PrintTaggedFieldLines();

// One such line: the value right-aligned in the receipt's width (at most
// 31), the currency before an amount (field kind 5) and "label:" over the
// start (or "label" and another mark); a value longer than the width is
// printed as it is.
void PrintLabelledValue(const Text& text, const Text& label, int32_t kind, char mark = ':');

}  // namespace nvx
