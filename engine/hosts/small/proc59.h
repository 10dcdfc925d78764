// Processor module "e" (Proc59): on the dial and serial links a fixed record
// of 146 characters in a frame of its own (STX, blank, NUL, 0x98, SOH, the
// record, its check character, ETX); on the TCP link the exchange's fields
// closed by ETX and the check character.
#pragma once
#include <string>

namespace nvx {

void Proc59();

namespace proc59 {
// The record's length and the check character as the line takes it (the
// framing characters a host would read as its own are sent as 1).
inline constexpr int kRecordWidth = 146;
int LineCheckCharacter(int lrc);
}  // namespace proc59

}  // namespace nvx
