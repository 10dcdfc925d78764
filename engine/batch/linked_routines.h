// Routines of this subsystem's neighbours that are built with other work
// (card identification, entry selection and the authorization results with
// the host exchange, the terminal identifier with the device dialogues). A
// build that does not have one yet links without it; the callers here test
// Linked() and say "not built" in the log rather than guess an answer.
#pragma once
#include <cstdint>
#include <string>

#include "batch/batch.h"
#include "devices/devices.h"

namespace nvx {

[[gnu::weak]] void IdentifyCard(std::string& text);
[[gnu::weak]] void SelectProcessorEntry(int32_t& mode);
[[gnu::weak]] void CheckAuthApproval(int32_t& ok);
[[gnu::weak]] void BankMessage(std::string& text, int32_t& ok, std::string& extra);
[[gnu::weak]] void AVSResultText(std::string& text);
[[gnu::weak]] void EntryTerminalId(std::string& id, int32_t n);

template <typename Fn>
bool Linked(Fn* fn) {
    return fn != nullptr;
}

// Logs once per routine that a caller went without it.
void LogNotBuilt(const char* routine);

}  // namespace nvx
