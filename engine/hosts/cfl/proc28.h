// Processor module "F" (Proc28): the request fields separated by FS as the
// exchange assembles them, closed by one or two FS; replies carry the
// approval code at 11-16. A short FS-separated settlement record with two
// batch counters.
#pragma once
#include <string>

namespace nvx {

void Proc28();

namespace proc28 {

// The word an approval begins with, for the request at hand.
std::string ApprovalWord();
// Whether the reply approves: it begins with the word.
bool ReplyApproves(const std::string& reply, const std::string& word);
// The clerk's text of a reply (`AnswerText`).
std::string ReplyText(const std::string& reply, bool approved);

}  // namespace proc28
}  // namespace nvx
