/*
 * Keeps an error value for each thread apart, beginning at kErrorSuccess.
 */
#include "platform/last_error.h"

namespace platform {

namespace {
thread_local uint32_t lastError = kErrorSuccess;
}

uint32_t GetLastErrorValue() { return lastError; }
void SetLastErrorValue(uint32_t value) { lastError = value; }

}  // namespace platform
