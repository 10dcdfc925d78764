// Card data never reaches a trace or log in clear:
// - any run of 13 to 19 digits that passes the Luhn check keeps its first 6
//   and last 4 digits and shows "*" for the rest;
// - a run of 12 to 19 digits followed by a track separator ("=" or "^") is
//   the account of a magnetic track: it is masked the same way and the
//   track data after it (the name of track one excepted) becomes "*" up to
//   the end sentinel, a quote, a comma or the end of the text;
// - the value of a tagged card verification value (<CVV>, <CVv>, <CV2>,
//   <CVC>) becomes "*" up to the next tag, quote or comma.
#pragma once
#include <string>

namespace nvx {

bool LuhnValid(const std::string& digits);
std::string MaskCardNumbers(const std::string& text);

}  // namespace nvx
