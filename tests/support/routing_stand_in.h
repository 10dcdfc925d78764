// Stands for the routing program (program "2") while this build has none:
// the transaction program hands a sale to it, it sends the sale to the host
// authorization program and, when that comes back with option "A", answers
// from the exchange's outcome. A test registers it for its own life only.
#pragma once
#include <string>

#include "batch/batch.h"

namespace test {

inline void RoutingStandIn() {
    const std::string queue = nvx::ProcFetch(nvx::PGMS);
    if (nvx::ProcFetchNum(nvx::ProgramOption) == 'A') {
        int32_t approval = nvx::ProcFetchNum(nvx::AuthorizeOKStore);
        std::string answer, ps2000;
        nvx::BankMessage(answer, approval, ps2000);
        nvx::ProcStore(approval != 0 ? "Y" : "N", nvx::AnswerFlag);
        nvx::ProcStore(answer, nvx::AnswerText);
        nvx::ProcStore("1T" + queue, nvx::PGMS);
        return;
    }
    nvx::ProcStore("A 2A" + queue, nvx::PGMS);
}

// Registers the stand-in when no routing program is built, and takes it
// away again.
class RoutingStandInScope {
  public:
    RoutingStandInScope() {
        if (!nvx::RegisteredLoopProgram(nvx::LoopProgram::Report)) {
            previous_ = nvx::RegisterLoopProgram(nvx::LoopProgram::Report, &RoutingStandIn);
            active_ = true;
        }
    }
    ~RoutingStandInScope() {
        if (active_) nvx::RegisterLoopProgram(nvx::LoopProgram::Report, previous_);
    }
    RoutingStandInScope(const RoutingStandInScope&) = delete;
    RoutingStandInScope& operator=(const RoutingStandInScope&) = delete;

  private:
    nvx::ProgramRoutine previous_ = nullptr;
    bool active_ = false;
};

}  // namespace test
