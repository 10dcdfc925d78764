// Receipt lines of the commercial-card and purchase-card fields of the
// current form: one line per filled field whose tag begins with "C" or "c",
// the label on the left and the value on the right. A value may hold
// sub-values, each followed by a marker ">TAG>" that names the tag whose
// label it is printed under.
#pragma once

namespace nvx {

void PrintTaggedFieldLines();

}  // namespace nvx
