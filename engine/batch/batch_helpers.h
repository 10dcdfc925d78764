// Engine file names and data files as the batch and report programs (and the
// core's file opener) use them.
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

// TxnDate (slot 46) := today's date of slot 234; TxnTime (slot 47) := the
// time of day "HH:MM:SS".
void SetDateTimeSlots();

// Console date entry: in a date field whose cursor has reached a separator
// position (2 and 5, or 4 and 7 for date format "2"), cursor and column move
// over it, the field is padded with blanks up to it and the separator "-"
// put in; the field is stored.
void PadEntryField(int32_t& cursor, int32_t& column, int32_t field);

// Slot 224 = the number saved in slot 275.
void RestoreSlot224();

}  // namespace nvx
