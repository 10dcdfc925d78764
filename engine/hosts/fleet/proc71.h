// Processor module of code "q" (module 71): for check transactions the
// field-separated host module Q; for the others it authorizes nothing and
// writes the merchant's settlement file of fixed 132-character records, with
// a second copy in the "SAVE" directory.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

void Proc71();

// Writes t to numbered file n as it stands (no line end) and counts the
// record.
void PrintToFileCounted(int32_t n, const std::string& t, int32_t& counter);

namespace proc71 {

inline constexpr int32_t kRecordLength = 132;

// The records of the settlement file, 80 characters as built.
std::string FileHeader();
std::string BatchHeader();
std::string DetailRecord();
std::string BatchTrailer();
std::string FileTrailer();

// The settlement file's name and its copy's ("SAVE" + path character + name).
std::string SettleFileName();
std::string SaveFileName();

}  // namespace proc71
}  // namespace nvx
