// One message sent to a host on this machine through the engine's session
// driver over TCP, the way the send program hands it over, and the reply
// that came back (empty when none came).
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>

#include "comms/comms.h"
#include "comms/session.h"
#include "core/slot_values.h"

namespace test {

// `parity` is the line's parity letter as the processor's settings give it.
inline std::string SessionOverTcp(const std::string& message, int port, const char* parity) {
    nvx::PassedParmsRecord& pp = nvx::PassedParms();
    pp = nvx::PassedParmsRecord{};
    pp.Bank = nvx::ProcFetchNum(nvx::ProcessorCode);
    pp.ComReq = nvx::LinkRequest::NewMessage;
    pp.OutMessage = message;
    pp.OutLength = static_cast<int32_t>(message.size());
    pp.TimeoutTicks = 91;
    pp.KeepOpenTicks = nvx::ProcFetchNum(nvx::SessionKeepOpenTicks);
    pp.HoldCheck = nvx::ProcFetchNum(nvx::SessionHoldCheck);
    pp.AckOnSyn = -1;
    pp.EndDecision = -1;
    pp.CheckAfterAck = -1;
    pp.RedialLimit = 0;
    pp.Parity = parity;
    pp.HardwareText[0] = "TCP1~127.0.0.1:" + std::to_string(port);
    int32_t mode = 0, poll = 0;
    nvx::SessionDriver(mode, poll);
    return pp.OutMessage.substr(0, static_cast<size_t>(std::max(pp.OutLength, 0)));
}

}  // namespace test
