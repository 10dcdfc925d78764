// Card data never reaches a trace or log in clear: any run of 13 to 19
// digits that passes the Luhn check keeps its first 6 and last 4 digits and
// shows "*" for the rest.
#pragma once
#include <string>

namespace nvx {

bool LuhnValid(const std::string& digits);
std::string MaskCardNumbers(const std::string& text);

}  // namespace nvx
