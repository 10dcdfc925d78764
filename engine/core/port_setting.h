// Turns a port setting of the settings file (a serial port number or I/O
// address, or a TCP, SSL or TAPI link text, with options " N", " E", " O"
// for parity and " R<n>" for the redial count) into the port's hardware
// text, which port opening reads.
#pragma once
#include <cstdint>
#include <string>

#include "core/text_services.h"

namespace nvx {

// s becomes its hardware text; x is set to 0. Link form (slot 213 is 0 or
// more, or the setting names SSL, TCP or TAPI): "1", the character of the
// redial count, the parity digit, the setting without options. I/O form:
// the character of the interrupt, the character of the redial count, the
// parity digit and the I/O base as a number text.
void ParsePortSetting(Text& s, int32_t& x);

}  // namespace nvx
