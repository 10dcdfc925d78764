// The shipped message file in a test's scratch directory, which is also the
// program and data directory, read through the engine's own loader.
#pragma once
#include <string>

#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "platform/files.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace test {

inline void UseShippedMessages(const TempDir& dir) {
    platform::WriteFileAtomic(dir.file("NORVALEX.MSG"),
                              ReadFile(std::string(NVX_DATA_DIR) + "/NORVALEX.MSG"));
    platform::WriteFileAtomic(dir.file("NORVALEX.MSH"), "");
    nvx::ProcStore(dir.path() + "/", nvx::ProgramDir);
    nvx::ProcStore(dir.path() + "/", nvx::DataDir);
    nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
    nvx::MessageText(0);
}

}  // namespace test
