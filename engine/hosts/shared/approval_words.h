// How a host module reads its host's approval words in a reply.
#pragma once
#include <string>

namespace nvx::hostrec {

// Whether word stands in text as a word of its own: no letter right before
// or right after it, and not the word after "NOT " ("NOT OK", "NOT
// APPROVED"). A host's approval word approves only so: "OK" inside "CARD
// BROKEN" or "TOKEN", "APPROVED" behind "NOT " say nothing of the kind.
// Digits may touch the word, as hosts glue their codes to it ("AP123456").
bool HoldsWord(const std::string& text, const std::string& word);

}  // namespace nvx::hostrec
