// Services the ISO 8583 builder needs that the engine's run time does not
// offer yet (the character tables, the engine log and the program-directory
// lookup). They keep their own names here until the shared versions land;
// each follows the shared routine's contract.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/text_services.h"

namespace nvx::iso_local {

// Character-set translation through the two 256-byte tables of the table
// file (the first outward, the second inward); the file is read at first use.
Text TranslateCharset(const Text& t, int32_t flag);

// The engine log, through the tables' log seam (kept lines for inspection).
void WriteLog(const Text& line);
void TraceToLog(const Text& label, const Text& data);
const std::vector<Text>& RecentLogLines();

// Data-file lookup in the program directory (slot 374): a bare name gets the
// directory in front; the name is matched without regard to case.
Text ResolveProgramFile(const Text& name);

}  // namespace nvx::iso_local
