// Processor module "U" (Proc43): a dial and serial host whose request
// depends on the card type of the matched range ("MO", "PL", "OC") and on
// the merchant, whose approvals are judged by the shared check from the
// approval words it names, and whose status field is numeric. On the TCP
// link it does nothing at all.
#pragma once

namespace nvx {

void Proc43();

}  // namespace nvx
