// The small field-list hosts: "%" (ProcCode37), "1" (Proc07, with its own
// routine for the card type "FI") and "6" (Proc12). The host exchange sends
// their requests field by field; the modules add a few touches and read the
// answer. Their answers are plain text: an answer approves only when one of
// its words is an approval word exactly.
#pragma once
#include <string>

namespace nvx {

void ProcCode37();
void Proc07();
void Proc12();

namespace smallhost {

// The approval test of the three hosts: " 0" or "-1" for the answer, with
// the approval texts of the messages named (besides the engine's own
// approval words), an approval word standing as a word of its own, and no
// decline word as a word of the answer.
std::string PlainTextVerdict(const std::string& reply, const std::initializer_list<int> messages);

}  // namespace smallhost
}  // namespace nvx
