// What the engine's other subsystems may call of the device dialogues.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// The identification text that processor entry n's processor needs (16
// characters and, where present, a 17th that selects the PIN pad's master
// key).
void EntryTerminalId(std::string& id, int32_t n);

}  // namespace nvx
