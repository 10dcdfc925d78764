// Removing and renaming engine files with a log line for each, and the names
// of the data tables that ship beside the program.
#pragma once

#include <cstdint>

#include "core/text_services.h"

namespace nvx {

// Table files carry the product prefix, so that names written literally
// elsewhere (NVXDATAB.TBL) and names built here agree.
inline constexpr const char* kTableFilePrefix = "NVX";

void RemoveFile(const Text& name);
void RenameFile(const Text& oldName, const Text& newName, int32_t& result);
// name in: the table name; out: the full file name. found: 1 for the
// "TABLE." form, -1 for the "DATAB." form, 0 when neither exists.
void TableFileName(Text& name, int32_t& found);

}  // namespace nvx
