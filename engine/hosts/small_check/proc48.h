// Processor module "Z" (Proc48), the check-verification service. On the TCP
// link (link mode 3) its request is a list of values joined by ":", with a
// check type, the driver-licence group moved forward and the cheque's own
// prefixes; on the other links the exchange's fields with the expiry turned
// round and a cheque account packed into 19 digits. Processor "o" hands it
// every call made on the TCP link.
#pragma once

namespace nvx {

// The module entry of processor code "Z".
void Proc48();

}  // namespace nvx
