// The approval test of plain-text check answers: an answer approves only
// when one of its words is an approval word exactly, never when the word
// only stands inside a longer one ("DISAPPROVED", "APPROVALS") or follows
// "NOT".
#pragma once
#include <string>
#include <vector>

namespace nvx::fixedcheck {

// Whether a word of text (words are separated by blanks, FS and control
// characters) equals one of the words, case as given, and is not preceded
// by the word "NOT". A word that ends in a mark ("AUTH#") may run on into
// the code behind it. Empty words are never found.
bool HasExactApprovalWord(const std::string& text, const std::vector<std::string>& words);

// The texts of the engine's approval-word messages.
std::vector<std::string> ApprovalWordTexts();

}  // namespace nvx::fixedcheck
