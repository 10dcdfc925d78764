// Reading a request's values: by position from the request-field and
// detail-field slots, or by three-letter tag, either as tagged data
// "<TAG>value" inside request field 0 or through the current form's tag list
// (FieldTagCells, four characters per field).
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// The text of request field n (slot 425 + n); empty for n outside 0..26.
std::string GetField(int32_t n);
// GetField read where it stands (see ProcFetchInPlace): the reference holds
// until the field is stored again.
const std::string& GetFieldInPlace(int32_t n);
// The text of detail field n (slot 452 + n); empty for n outside 0..26.
std::string GetDetailField(int32_t n);
// GetField with embedded "~x~" codes and "<...>" markers removed.
std::string GetFieldClean(int32_t n);

// list holds tags of three letters written one after another ("VATVTT"), tried
// in that order. The value found replaces list (leading blanks, tabs and line
// feeds trimmed). Result: -(p + 1) when found as tagged data at position p of
// field 0; the field number when found in the form's tag list; -1 when not
// found (the value is then empty).
int32_t FindTagValue(std::string& list);

// The tagged value, or def when it is empty, with embedded codes removed.
std::string TagValueOrDefault(const std::string& list, const std::string& def);

// Removes embedded "~x~" codes and markers in angle brackets from a text.
std::string StripEmbeddedCodes(const std::string& text);

}  // namespace nvx
