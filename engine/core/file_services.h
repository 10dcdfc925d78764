// Small file-system services that report failure through the run-time error
// code (-1) instead of failing, and the program's names and paths.
// Names may be written with "\" as the path character, as the settings and
// data files have them; they are looked up without regard to case, since
// the data files were named on a system that ignored it.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace nvx {

// The name to hand to the system: "\" becomes "/" and an existing file whose
// name differs only in case is found.
std::string NativeFileName(const std::string& name);

int32_t TestFileExists(const std::string& name);
void EraseFile(const std::string& name);
void RenameFileIfFree(const std::string& oldName, const std::string& newName);
int32_t RenameFileChecked(const std::string& oldName, const std::string& newName, int32_t& c);
int32_t MakeDirectory(const std::string& name);
// A non-empty pattern starts a listing and returns its first name; an empty
// one returns the next. Empty when nothing (more) matches.
std::string DirText(const std::string& pattern);

// Year, month, day, hour, minute, second, size, attribute bits.
enum FileDateField { FdYear, FdMonth, FdDay, FdHour, FdMinute, FdSecond, FdSize, FdAttributes };
using FileDateRecord = std::array<int32_t, 8>;
// Attribute bits as the engine's callers test them.
constexpr int32_t kAttrReadOnly = 0x01;
constexpr int32_t kAttrDirectory = 0x10;
constexpr int32_t kAttrArchive = 0x20;
void FileDateTime(const std::string& name, FileDateRecord& r);

inline constexpr const char* kProgramFileName = "\\NORVALEX.EXE";
std::string ProgramFileName();
std::string CurrentDirectory();
std::string EngineDataPath();
// The request entry keeps the start-up text of the initialising request here.
void SetEngineDataPath(const std::string& path);

}  // namespace nvx
