// The status text of a link error code, shown when a port cannot be opened,
// read or written.
#include <cstdint>

#include "comms/comms.h"
#include "comms/link_log.h"
#include "core/text_services.h"

namespace nvx {

std::string ComErrorText(int32_t flag, int32_t code) {
    std::string reason;
    if (code >= -9 && code <= -1)
        reason = LinkMessageText(79 - code);
    else if (code == -13)
        reason = LinkMessageText(89);
    else
        reason = NumToText(code == INT32_MIN ? INT32_MAX : -code);
    std::string advice = LinkMessageText(flag ? 25 : 300);
    return advice + " " + LinkMessageText(5) + ": " + reason;
}

void ShowComError(int32_t flag, int32_t code, int32_t) { LinkShowStatus(ComErrorText(flag, code)); }

}  // namespace nvx
