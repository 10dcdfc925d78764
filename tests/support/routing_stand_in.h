// Stands for the routing program while a build has none: a transaction goes
// to the host authorization program ("A 2A") and comes back to be answered
// from the exchange's outcome. Register it only while no routing program is
// registered.
#pragma once
#include <string>

#include "batch/batch.h"
#include "core/core.h"

namespace test {

inline void RoutingStandIn() {
    using namespace nvx;
    std::string queue = ProcFetch(PGMS);
    if (ProcFetchNum(ProgramOption) == 'A') {
        int32_t approval = ProcFetchNum(AuthorizeOKStore);
        std::string answer, ps2000;
        BankMessage(answer, approval, ps2000);
        ProcStore(approval != 0 ? "Y" : "N", AnswerFlag);
        ProcStore(answer, AnswerText);
        ProcStore("1T" + queue, PGMS);
        return;
    }
    ProcStore("A 2A" + queue, PGMS);
}

}  // namespace test
