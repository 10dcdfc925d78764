// Processor module "i" (Proc63): on the dial and serial links the amount
// followed by a swipe indicator, two kinds of fields padded to their table
// width, approvals on a reply that begins with "0" and an approval text
// from two pieces of the reply. On the TCP link only the amount's form and
// the reply as it came.
#pragma once

namespace nvx {

void Proc63();

}  // namespace nvx
