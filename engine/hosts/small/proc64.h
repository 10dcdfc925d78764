// Processor module "j" (Proc64): formats the amount field, sets two line
// settings and gives the status letter "C" on the TCP link.
#pragma once

namespace nvx {

void Proc64();

}  // namespace nvx
