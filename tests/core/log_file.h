// Switches the engine log to a file in the test's scratch directory and reads
// it back.
#pragma once
#include <string>

#include "core/slot_store.h"
#include "core/slots.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace test {

inline void LogToFile(const TempDir& dir) {
    nvx::ProcStoreNum(2, nvx::DebugMode);
    nvx::ProcStore(dir.file("T"), nvx::DataPath);
}

inline std::string ReadLog(const TempDir& dir) {
    return platform::ReadWholeFile(dir.file("TDBG")).value_or("");
}

}  // namespace test
