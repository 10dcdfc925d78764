// Working through a stored file record by record: each call reads the next
// record of the open file into the request slots, copies its fields into the
// field images (slots 333 on) and decides whether it belongs to the current
// operation (the letter in RunMode): by the class of its code, its status
// letter, the operator's filters (slots 311 on) and, for most operations,
// whether it was approved.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

inline constexpr int32_t kFieldImageFirst = 333;  // slot of field 0's image
inline constexpr int32_t kFilterFirst = 311;      // slot of field 0's filter
inline constexpr int32_t kImagedFields = 21;      // fields 0..20

// A line of a data table (run modes "m" and "n") as a record: its own code
// becomes request field 0 (fields 0..18 move up by one) and the code is
// "MT", the code of the table form.
inline constexpr const char* kTableRecordCode = "MT";
void MoveTableLineUp();

// processorList: processor codes for which operation "T" takes only "CA"
// records. skipP: -1 skips records whose code begins with "P" (cleared by
// the first record kept). selected: -1 the record belongs to the operation,
// 0 not or the file ended. approved: -1 approved or not tested, 0 not.
// splitMode is handed to the splitter and, when not 0, asks for the approval
// test. code: the record's code. menuEntry: its menu entry when looked up.
void SelectNextRecord(const std::string& processorList, int32_t& skipP, int32_t& selected,
                      int32_t& approved, int32_t fileNo, int32_t splitMode, std::string& code,
                      int32_t& menuEntry);

}  // namespace nvx
