// Work another subsystem does at the start of every pass of the main
// program, registered from that subsystem's own file: the main program at
// the bottom of the engine calls it without knowing the subsystems above.
#pragma once

namespace nvx {

using RequestStartFunction = void (*)();

// Registers fn; used from a static object in the subsystem's .cpp file.
bool RegisterRequestStart(RequestStartFunction fn);

// Runs every registered function, in the order they were registered.
void RunRequestStart();

}  // namespace nvx

// Declares, in a subsystem's own .cpp file, that fn runs at every request start.
#define NVX_ON_REQUEST_START(fn) \
    static const bool nvxRequestStart_##fn [[maybe_unused]] = ::nvx::RegisterRequestStart(&fn)
