// Engine file names as full paths, and the data files behind them: the one
// place every subsystem turns a name or a message number into a path.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Directory bases of ResolveDataPath.
constexpr int32_t kBaseProgramDir = 0;
constexpr int32_t kBaseDataDir = -1;
constexpr int32_t kBaseRequestDir = -2;

// Turns an engine file name into a full path in place: a number 301 to 999
// stands for the file named by that message (after the data-file prefix, or
// the data path when negative); a relative name gets the directory of base
// in front; addSeparator appends the path character.
void ResolveDataPath(std::string& name, int32_t addSeparator, int32_t base);

// mode -1: probes the directory name (creating it when no file can be made
// there); other modes: opens the existing file name. error: 0 or -1 (also
// -1 for an empty file opened for reading).
void OpenDataFile(std::string& name, int32_t mode, int32_t& fileNo, int32_t& error);

// The path character of the engine's names (slot 217, "/" when unset).
std::string PathCharText();

}  // namespace nvx
