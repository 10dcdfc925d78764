/*
 * Collects plain function pointers and calls them one after another when asked.
 */
#include "core/request_start.h"

#include <vector>

namespace nvx {

namespace {
// Built on first use, so registrations from static objects elsewhere find it ready.
std::vector<RequestStartFunction>& Registry() {
    static std::vector<RequestStartFunction> fns;
    return fns;
}
}  // namespace

bool RegisterRequestStart(RequestStartFunction fn) {
    Registry().push_back(fn);
    return true;
}

void RunRequestStart() {
    for (RequestStartFunction fn : Registry()) fn();
}

}  // namespace nvx
