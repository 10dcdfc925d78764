// Processor module "X" (Proc46): the exchange's FS-separated fields behind a
// lead group that depends on the request code ("GO", "GD"), the amount
// with the sequence number for message body "55", approvals read from the
// reply's lead and words, and the merchant's setup item as the header. The
// same on every link.
#pragma once

namespace nvx {

void Proc46();

}  // namespace nvx
