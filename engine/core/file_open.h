// Opening engine files by name: resolution against the data directory, the
// existence check, creation of a missing data directory, the recorded length
// for the end-of-file test, and retries of a file that is locked. Also the
// sequential line reader of the table and settings readers.
#pragma once
#include <cstdint>
#include <string>

#include "core/file_services.h"

namespace nvx {

// Opens name under n (0: a free number, stored into n). r = 0 on success,
// -1 on failure, when a number taken here is given back (n = 0).
void OpenFileRetry(const std::string& name, int32_t mode, int32_t& n, int32_t& r);
// Resolves v against the data directory in place; f = 0 when the file
// exists, else -1 with "no file:" and the name in the engine log.
void CheckFileExists(std::string& v, int32_t& f);
// Creates every directory level of path up to its last path character.
void MakePathDirs(const std::string& path);
// The next line of the named file without its line end; f = -1 when nothing
// more comes. The empty name closes the file being read.
void ReadFileLine(const std::string& name, int32_t& f, std::string& l);
// name = "NORVALEX", directory = CurrentDirectory, stamp = five letters of
// the build date; stores the build date as MMDDYY in slot 603.
void ProgramBuildInfo(std::string& name, std::string& directory, std::string& stamp);

// The five stamp letters and the MMDDYY text of a date record.
std::string BuildStampLetters(const FileDateRecord& r);
std::string BuildDateDigits(const FileDateRecord& r);

}  // namespace nvx
