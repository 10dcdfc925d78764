// Processor module of code "I" (module 31). Its host takes an authorization
// message whose fields are separated by FS and each led by a lower-case
// letter that names it; the replies begin with "Pp" and carry fields of
// their own letters. Settlement is a file of 126-character records, each
// sent as one 128-byte XMODEM checksum block, closed with EOT and ENQ.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

void Proc31();

namespace letterfield {

inline constexpr int32_t kRecordLength = 126;

// The parts of a reply the module reads, found with bounds checks: the "D"
// display text cut at GS and FS, the "H" text, the position after FS "J"
// (0 when none) and whether FS "R" is followed by "0000".
struct Reply {
    std::string display;
    bool hasDisplay = false;
    std::string h;
    bool hasH = false;
    int32_t jPosition = 0;
    bool approved = false;
};
Reply ParseReply(const std::string& text);

}  // namespace letterfield
}  // namespace nvx
