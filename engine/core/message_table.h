// The engine's numbered texts (1 to 1050), read once from the message files
// of the data-file prefix: first the one ending in MSG, then the one ending
// in MSH, whose texts win. A number without a text reads as "msg#" and the
// number with its leading blank.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

constexpr int32_t kLastMessage = 1050;
constexpr int32_t kMessageTextLimit = 127;

// n > 0: the text of message n. n = 0: loads the table on the first call
// (result empty, or the name of the first missing file). n < 0: slot 301
// becomes the text of message -n (result empty).
std::string MessageText(int32_t n);

// The help file that belongs to the message file (its name with "HLP" in
// place of "MSG"), known once the table was loaded.
std::string MessageHelpFileName();

}  // namespace nvx
