// Keys for the engine's key reader, played back from a file as a console
// would type them: the file is opened under a numbered file and the engine
// is told to read its keys from there.
#pragma once
#include <cstdint>
#include <string>

#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "support/file_contents.h"

namespace test {

// False when the key file could not be opened.
inline bool PlayKeysFromFile(const std::string& keys, int32_t fileNo, const std::string& name = "keys") {
    int32_t previous = fileNo;
    nvx::CloseFileNo(previous);
    WriteFile(name, keys);
    int32_t status = 0;
    if (nvx::OpenFileNo(name, nvx::OpenReadBinary, fileNo, status) != 0) return false;
    nvx::RecordFileLength(fileNo, nvx::FileLength(fileNo));
    nvx::ProcStoreNum(-1, nvx::KeyFileInput);
    nvx::ProcStoreNum(fileNo, nvx::KeyFileNumber);
    return true;
}

}  // namespace test
