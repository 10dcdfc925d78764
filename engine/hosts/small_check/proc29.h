// Processor module "G" (Proc29): a check-verification host. Its request is
// a row of groups joined by FS, each led by a group code ("4A" or "4@" the
// account, "3" the sequence number, "0" the amount, "K", "R", ...), behind a
// header of its own; its answer has fixed positions (reply code at 36-37,
// approval indicator at 38) followed by groups of the same kind.
#pragma once
#include <string>

namespace nvx {

void Proc29();

namespace hostg {

// The 33-character settlement record of the merchant text s on the day of
// the year dayOfYear (1 January is 1).
std::string SettlementRecord(const std::string& s, int dayOfYear);

}  // namespace hostg
}  // namespace nvx
