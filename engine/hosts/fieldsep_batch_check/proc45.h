// Processor module "W" (Proc45): a field-separator host for card
// authorizations whose amount field carries the add-ons (card-verification
// indicator and value, tax and customer code, industry indicators), and
// which on link mode 2 takes a PIN request built in one piece with the
// encrypted PIN block written as octal digits.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// The module entry of processor code "W".
void Proc45();

namespace proc45 {

// A text of hexadecimal digits as octal digits: two 0 bits and the four bits
// of each digit (anything but a hexadecimal digit counts as 0), cut into
// groups of six bits, each complete group written as two octal digits; the
// bits of an incomplete last group are dropped. Sixteen digits give the
// 22-digit octal form of the 64-bit value.
std::string HexToOctal(const std::string& hex);

// The indicator and the value sent for a card-verification entry (trimmed
// and upper-cased first): "V0"/"V2"/"V9" with "000" for the words, "V1" and
// the value for any other three characters, no indicator and "000" else.
struct CvvSend {
    std::string indicator;
    std::string value;
};
CvvSend CvvIndicator(const std::string& entry);

// The host record as the "ST:" log line shows it: the PIN data of a link-2
// request (the octal PIN block and the key part) and the verification value
// whose place CVV2Value holds are overwritten with "*".
std::string RecordForLog(std::string record);

}  // namespace proc45
}  // namespace nvx
