// File-name, digit and cursor-key helpers that several programs share.
#pragma once
#include <cstdint>
#include <string>

#include "core/text_services.h"

namespace nvx {

// The number of characters before the name's extension: a "." among its last
// 4 characters; the whole length when there is none or the name has 4
// characters or fewer.
int32_t HasFileExtension(const Text& name);
// The name up to and including its last "." (or up to its last path
// separator, slot 217, when that comes later) followed by ext, the text of
// the work-copy extension message.
Text ChangeExtensionTo(const Text& name, const Text& ext);
// ChangeExtensionTo with the work-copy extension of message 537.
Text ChangeExtension(const Text& name);
inline constexpr int32_t MsgWorkCopyExtension = 537;
// The digits of t. t itself loses its leading blanks, tabs and line feeds,
// and then a leading "1".
Text StripToDigits(Text& t);
// Keys "w" and "u" move the console cursor row (slot 231) by -1 and +1, "s"
// and "t" the column (slot 232); 1 when the key moved the cursor.
int32_t MoveCursorByKey(int32_t key);

}  // namespace nvx
