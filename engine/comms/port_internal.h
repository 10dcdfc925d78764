// Between the port layer and the TCP transport only.
#pragma once
#include <termios.h>

#include <string>

namespace nvx {

// Marks (or unmarks) a port entry as holding the TCP connection.
void MarkTcpEntry(int port, bool open);

// Reads "baud=%d parity=%c data=%d stop=1" into the line settings; false
// when the text names no speed, parity or size the driver knows.
bool SettingsFromText(const std::string& text, termios& t);

}  // namespace nvx
