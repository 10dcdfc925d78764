// A value written between "|" separators in one printable line (the
// journal's lines, the carried values of a message): "%", "|" and every
// byte outside the printable range as "%" and two hexadecimal digits.
#pragma once
#include <string>
#include <string_view>

namespace nvx {

std::string EscapeBarValue(std::string_view value);

// The value an escaped text stands for; false (out unspecified) for a text
// with a "%" not followed by two hexadecimal digits.
bool UnescapeBarValue(std::string_view text, std::string& out);

}  // namespace nvx
