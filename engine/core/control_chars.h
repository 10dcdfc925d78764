// The control characters the line protocols and the host records use, named
// once for the session, the PIN pad and the host modules alike: the frame
// around a message (STX, ETX, ETB), the link's answers and calls (ACK, NAK,
// EOT, ENQ), the shifts of the PIN pad, and the separators the host records
// put between their fields, groups, records and units (FS, GS, RS, US).
//
// They stay in a namespace of their own: a module names the ones it uses
// (`using ascii::kFs;`) in its own scope, so that a text of the same name
// elsewhere (a module's or a test's kFs as a one-character string) never
// meets them by accident.
#pragma once

namespace nvx::ascii {

inline constexpr char kSoh = 1, kStx = 2, kEtx = 3, kEot = 4, kEnq = 5, kAck = 6, kBel = 7;
inline constexpr char kLf = 10, kVt = 11, kFf = 12, kCr = 13, kSo = 14, kSi = 15;
inline constexpr char kDle = 16, kDc1 = 17, kDc3 = 19, kNak = 21, kSyn = 22, kEtb = 23, kCan = 24;
inline constexpr char kEsc = 27, kFs = 28, kGs = 29, kRs = 30, kUs = 31;

}  // namespace nvx::ascii
