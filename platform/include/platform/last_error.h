// The calling thread's last error value, the counterpart of the system error
// that callers of the engine read after a failed call.
#pragma once
#include <cstdint>

namespace platform {

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorNoMoreFiles = 18;

uint32_t GetLastErrorValue();
void SetLastErrorValue(uint32_t value);

}  // namespace platform
