// Processor module "C" (Proc25): one authorization record of fixed-width
// fields, each led by a separator the module chooses (a blank in most
// places), then groups led by FS and two letters ("CS", "DM", "12", "P4",
// "V1") and the card-verification group. Replies carry the response code at
// 16-17 and the approval code at 19-24.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

void Proc25();

namespace proc25 {

// The card-verification group of the closing call for a trimmed,
// upper-cased value, and where in that group the value itself begins
// (1-based; 0 when the group carries a word in place of a value).
std::string VerificationGroup(const std::string& value, int32_t& valueAt);
// Whether a reply approves: its characters 16 and 17 are "00".
bool ReplyApproves(const std::string& reply);
// The clerk's text of a reply (`AnswerText`): the approval code, or the
// host's message, or the reply itself.
std::string ReplyText(const std::string& reply, bool approved);
// The PS2000 data a reply carries behind FS "P4" (`AnswerText`), empty when
// it carries none.
std::string Ps2000Data(const std::string& reply, int32_t merchant);

}  // namespace proc25
}  // namespace nvx
