// The engine's one printer output (a file, or a printer device taken as a
// file path, opened for appending) and the walk over the request files of a
// directory, one name per call.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// Operations of PrinterOutput.
constexpr int32_t kPrinterClose = 0;
constexpr int32_t kPrinterOpen = 1;
constexpr int32_t kPrinterWrite = 2;

// Open (1): opens t for appending; q = -1 when it opened, else 0. Close (0).
// Any other operation writes t, and a line end when q is not 0; q is 0
// afterwards, or -1 when no printer output is open or the write failed.
void PrinterOutput(int32_t a, const std::string& t, int32_t& q);

// The next request-file name of directory d (which ends with its path
// character), without the directory, in v; v holds the previous name on
// entry. Empty when there is none. After the last name the walk starts over.
void FindProductFiles(const std::string& d, std::string& v);

}  // namespace nvx
