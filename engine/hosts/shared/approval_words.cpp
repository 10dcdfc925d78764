/*
 * Searches a text for a word standing alone, trying each occurrence until one passes.
 */
#include "hosts/shared/approval_words.h"

namespace nvx::hostrec {

namespace {
bool Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

bool HoldsWord(const std::string& text, const std::string& word) {
    if (word.empty()) return false;
    static const std::string kNot = "NOT ";
    // A rejected occurrence only moves the search on: in "NOT OK, OK" the first OK is passed over
    // and the second gives true.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        if (at > 0 && Letter(text[at - 1])) continue;
        if (end < text.size() && Letter(text[end])) continue;
        if (at >= kNot.size() && text.compare(at - kNot.size(), kNot.size(), kNot) == 0) continue;
        return true;
    }
    return false;
}

}  // namespace nvx::hostrec
