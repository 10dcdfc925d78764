// Module state lives for the life of the library. Tests start each case from
// a freshly loaded library without a new process: every module that keeps
// state registers a reset here, and ResetEngineForTests runs them all.
#pragma once

namespace nvx {

using ResetFunction = void (*)();

// Registers a module's reset; used from a static object in the module's file.
bool RegisterModuleReset(ResetFunction fn);

// Puts every module back to its state at load. For tests only.
void ResetEngineForTests();

}  // namespace nvx

// Declares the registration of a module's reset in its own .cpp file.
#define NVX_REGISTER_RESET(fn) \
    static const bool nvxResetRegistered_##fn [[maybe_unused]] = ::nvx::RegisterModuleReset(&fn)
